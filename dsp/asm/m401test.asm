; m401test: the port interface test program of the KEL2 board test (DSP
; test 4).
;
; Booted by KELTEST over the host port.  It sends its version word, then the
; three status words of the four port pairs at 0x300-0x307, one bit per
; pair in bits 20-23: TFR (the latch toward the PC is empty), RFR (a byte
; from the PC waits), AFR (the pair answers).  Then it serves the pairs as
; an MPU-401 does: a data byte c from the PC is answered with c inverted, a
; command byte with the acknowledge 0xFE, each once the PC has taken the
; answer before; and it serves the memory-service host commands meanwhile.
;
; The serving loop uses b, x1, y0 and r4-r6 only; the host command
; handlers use a, x0, y1 and r0.
;
; Marker: the first two instructions load Y0 with "KEL" and Y1 with the
; program's code "M41"; the simulator recognises the program by them.

	include	"kel2dsp.inc"

	org	p:$0
	move	#>$4B454C,y0	; marker "KEL"
	move	#>$4D3431,y1	; marker "M41"
	jmp	start

	org	p:$24		; host command 0x12
	jsr	hcread
	org	p:$26		; host command 0x13
	jsr	hcwrite
	org	p:$28		; host command 0x14
	jsr	hcfill

	org	p:$40
start	movep	#1,x:PBC
	move	#>$000401,a	; version
	jsr	put
; TFR in a, RFR in b, the last pair first
	clr	a
	clr	b
	move	#>1,y0
	move	#PORTS+12,r4
	move	#4,n4
	nop
	do	#4,fifo
	lsl	a
	lsl	b
	move	y:(r4)-n4,x1
	jset	#2,x1,tf1
	or	y0,a
tf1	jclr	#0,x1,tf2
	or	y0,b
tf2	nop
fifo
	rep	#20
	lsl	a
	move	a1,a		; sign-extended, so the limiter passes it
	jsr	put		; TFR
	move	b1,a
	rep	#20
	lsl	a
	move	a1,a
	jsr	put		; RFR
	move	#>$F00000,a
	jsr	put		; AFR: the four pairs answer
; host commands from now on
	movep	#$0C00,x:IPR
	bset	#2,x:HCR
	andi	#$FC,mr
; the pairs
serve	move	#PORTS,r4
	move	#PORTS+1,r5
	move	#PORTS+2,r6
	move	#4,n4
	move	#4,n5
	move	#4,n6
	do	#4,pairs
	move	y:(r4),x1	; status
	jclr	#0,x1,pnext	; no byte from the PC
	jset	#2,x1,pnext	; the last answer not taken yet
	move	y:(r5),b	; the byte, taken
	jset	#1,x1,pcmd
	not	b		; data: answered inverted
	move	#>$FF,y0
	and	y0,b
	jmp	pans
pcmd	move	#>$FE,b		; command: the acknowledge
pans	move	b1,y:(r6)
pnext	move	(r4)+n4
	move	(r5)+n5
	move	(r6)+n6
pairs
	jmp	serve

	include	"monitor.inc"

	end
