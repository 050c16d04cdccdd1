; probe: the DSP counter program PROBE watches (started with HOSTBOOT -R).
;
; Shared RAM (Y:$4000-$43FF, one byte in bits 0-7 of each word, offset =
; address - $4000; multi-byte values least significant byte first):
;   $348-$34B  time counter: one step every 100 us, the first at the start
;              (a PC program started right after the load already sees a
;              counter that moves)
;   $354-$355  output value from the PC, taken when flag bit 1 is set
;   $356-$357  input value for the PC: the number of values posted so far,
;              a new one every 256 steps with bit 0
;   $358       flags: bit 0 input waiting (set here, cleared by the PC),
;              bit 1 output waiting (set by the PC, cleared here)
;
; Timing: a step is 2000 instruction cycles (4000 clocks, 100 us at
; 40 MHz) whatever it does: each branch is padded to the length of the
; other, so taking an output value or posting an input value costs no
; time of its own.  Clocks as the DSP56000 family manual counts them with
; no wait states (the program is in internal P memory):
;   the delay loop              6 clocks for the DO, 4 a pass
;   the counter's four bytes    86 clocks, and a NOP of padding (2)
;   the output side             24 clocks on either branch
;   the input side              66 clocks on either branch
; (a56 gives every jump its two-word form: 6 clocks taken, 4 not taken), so
; 6 + 4 * STEPWAIT + 88 + 24 + 66 = 4000 with STEPWAIT = 954.
;
; Marker: the first two instructions load Y0 with "KEL" and Y1 with the
; program's code "PRB".

QCOUNT	equ	$4348
QOUT	equ	$4354
QIN	equ	$4356
QFLAGS	equ	$4358
STEPWAIT equ	954		; delay passes per step

	org	p:$100
	move	#>$4B454C,y0	; marker "KEL"
	move	#>$505242,y1	; marker "PRB"
	clr	a		; a2:a1 = the 32-bit counter
	clr	b
	move	#>$FF,x1	; byte mask
	move	#>1,x0		; one step
	move	#0,r1		; input values posted
	move	#0,r2		; last output value taken
	move	#0,r3		; steps until the next post (8 bits)
	move	#QFLAGS,r4	; the flags
	jmp	waited		; the first step at once

step	do	#STEPWAIT,waited
	nop
	nop
waited	add	x0,a		; one more step
	move	a1,b
	and	x1,b
	move	b1,y:QCOUNT
	move	a1,b
	rep	#8
	lsr	b
	and	x1,b
	move	b1,y:QCOUNT+1
	move	a1,b
	rep	#16
	lsr	b
	and	x1,b
	move	b1,y:QCOUNT+2
	move	a2,y:QCOUNT+3
	nop			; padding: the step is 4000 clocks
; an output value waiting: take it
	jclr	#1,y:(r4),notake
	move	y:QOUT,b
	and	x1,b
	move	b1,r2
	bclr	#1,y:(r4)
	jmp	post
notake	rep	#6		; as long as the taking
	nop
	nop
; every 256 steps a new input value
post	move	(r3)+
	move	r3,b
	and	x1,b
	tst	b
	jeq	postin
	rep	#21		; as long as the posting
	nop
	nop
	jmp	step
postin	move	#0,r3
	move	(r1)+
	move	r1,b
	and	x1,b
	move	b1,y:QIN
	move	r1,b
	rep	#8
	lsr	b
	and	x1,b
	move	b1,y:QIN+1
	bset	#0,y:(r4)
	jmp	step

	end
