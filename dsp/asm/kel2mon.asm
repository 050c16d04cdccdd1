; kel2mon: the board's monitor program, held in flash segment 0.
;
; With boot source 1 the DSP56002 loads 512 words from the byte-wide flash
; (three bytes a word, low byte first) into P:0000-01FF and starts at
; P:0000.  The monitor says 0x056002 to the PC and then serves the
; memory-service host commands:
;   0x12 read:  header, count n from the PC; n words back
;   0x13 write: header, count n, n words from the PC
;   0x14 fill:  header, count n, one value from the PC
; header = space (0x000000 X, 0x010000 Y, 0x020000 P) | 16-bit address;
; a count of 0 moves no word.
;
; Marker: the first two instructions load Y0 with "KEL" and Y1 with the
; program's code "MON"; the simulator recognises the program by them.

PBC	equ	$FFE0		; port B control: 1 = host interface
HCR	equ	$FFE8		; host control: bit 2 host command interrupts
HSR	equ	$FFE9		; host status: bit 0 HRDF, bit 1 HTDE
HRX	equ	$FFEB		; host receive / transmit data
IPR	equ	$FFFF		; interrupt priorities

	org	p:$0
	move	#>$4B454C,y0	; marker "KEL"
	move	#>$4D4F4E,y1	; marker "MON"
	jmp	start

	org	p:$24		; host command 0x12
	jsr	hcread
	org	p:$26		; host command 0x13
	jsr	hcwrite
	org	p:$28		; host command 0x14
	jsr	hcfill

	org	p:$40
start	movep	#1,x:PBC
	move	#>$056002,a	; the monitor's hello
	jsr	put
	movep	#$0C00,x:IPR	; host interrupts at level 2
	bset	#2,x:HCR	; host commands interrupt
	andi	#$FC,mr		; unmask
loop	wait			; everything happens in the host command handlers
	jmp	loop
; a word to the PC
put	jclr	#1,x:HSR,put
	movep	a,x:HRX
	rts

; a word from the PC into a
get	jclr	#0,x:HSR,get
	movep	x:HRX,a
	rts

; header and count: r0 address, y1 header, x0 count (z set when 0)
args	jsr	get
	move	a1,y1
	move	a1,r0
	jsr	get
	move	#>$FFFF,x0
	and	x0,a
	move	a1,x0
	tst	a
	rts

hcread	jsr	args
	jeq	rddone
	jset	#17,y1,rdp
	jset	#16,y1,rdy
	do	x0,rdx1
	move	x:(r0)+,a
	jsr	put
	nop
rdx1	rti
rdy	do	x0,rdy1
	move	y:(r0)+,a
	jsr	put
	nop
rdy1	rti
rdp	do	x0,rdp1
	movem	p:(r0)+,a
	jsr	put
	nop
rdp1	rti
rddone	rti

hcwrite	jsr	args
	jeq	wrdone
	jset	#17,y1,wrp
	jset	#16,y1,wry
	do	x0,wrx1
	jsr	get
	move	a,x:(r0)+
wrx1	rti
wry	do	x0,wry1
	jsr	get
	move	a,y:(r0)+
wry1	rti
wrp	do	x0,wrp1
	jsr	get
	movem	a,p:(r0)+
wrp1	rti
wrdone	rti

hcfill	jsr	args
	jeq	flzero
	jsr	get
	jset	#17,y1,flp
	jset	#16,y1,fly
	rep	x0
	move	a,x:(r0)+
	rti
fly	rep	x0
	move	a,y:(r0)+
	rti
flp	do	x0,flp1
	movem	a,p:(r0)+
	nop
flp1	rti
flzero	jsr	get		; the value is taken, nothing stored
	rti

	end
