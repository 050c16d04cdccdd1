; adtest: the peripheral test program of the KEL2 board test (DSP test 3).
;
; Booted by KELTEST over the host port.  It starts the codec on the SSI
; (16-bit words, network mode, two slots), sends the codec's status word
; (its low 16 bits read 0x1848 from a healthy codec), then sixteen samples
; of the codec's test tone, one per frame; then the AdLib-style timer test
; of the OPL2: both timers reset, timer 1 started, about 80 us waited, the
; status read (0xC0 when timer 1 expired) and sent in bits 8-15.  Then it
; falls into the memory-service monitor.
;
; Marker: the first two instructions load Y0 with "KEL" and Y1 with the
; program's code "ADT"; the simulator recognises the program by them.

	include	"kel2dsp.inc"

	org	p:$0
	move	#>$4B454C,y0	; marker "KEL"
	move	#>$414454,y1	; marker "ADT"
	jmp	start

	org	p:$24		; host command 0x12
	jsr	hcread
	org	p:$26		; host command 0x13
	jsr	hcwrite
	org	p:$28		; host command 0x14
	jsr	hcfill

	org	p:$40
start	movep	#1,x:PBC
	movep	#$4100,x:CRA	; 16-bit words, two slots a frame
	movep	#$3A00,x:CRB	; network mode, receiver and transmitter on
	movep	#$01F8,x:PCC	; port C pins to the SSI
; the codec's status word
codec	jclr	#7,x:SSISR,codec
	movep	x:SSIRX,a
	jsr	put
; sixteen samples
	do	#16,samples
smp	jclr	#7,x:SSISR,smp
	movep	x:SSIRX,a
	jsr	put
	nop
samples
; the OPL2's timer test
	move	#>$04,x0	; timer control
	move	x0,y:OPLA
	move	#>$60,x0	; both timers reset
	move	x0,y:OPLD
	move	#>$80,x0	; the interrupt flags cleared
	move	x0,y:OPLD
	move	#>$02,x0	; timer 1 count
	move	x0,y:OPLA
	move	#>$FF,x0
	move	x0,y:OPLD
	move	#>$04,x0
	move	x0,y:OPLA
	move	#>$21,x0	; timer 1 started
	move	x0,y:OPLD
	do	#1600,waited	; about 80 us
	nop
	nop
waited
	move	y:OPLA,a	; the status
	move	#>$FF,x0
	and	x0,a
	move	a1,a		; a2 cleared, so the limiter passes it
	rep	#8
	lsl	a
	jsr	put
	move	#>$04,x0	; the timers reset again
	move	x0,y:OPLA
	move	#>$60,x0
	move	x0,y:OPLD
	move	#>$80,x0
	move	x0,y:OPLD
	jmp	monitor

	include	"monitor.inc"

	end
