; boot: the host interface and boot test program of the KEL2 board test.
;
; Booted by KELTEST over the host port (DSP test 1).  It says 0x056002, as
; the ROM program does, then sends the 40 words X:$FFC0-$FFE7 (the on-chip
; peripheral registers, PBC already set for the host interface), and falls
; into the memory-service monitor.
;
; Marker: the first two instructions load Y0 with "KEL" and Y1 with the
; program's code "BOT"; the simulator recognises the program by them.

	include	"kel2dsp.inc"

	org	p:$0
	move	#>$4B454C,y0	; marker "KEL"
	move	#>$424F54,y1	; marker "BOT"
	jmp	start

	org	p:$24		; host command 0x12
	jsr	hcread
	org	p:$26		; host command 0x13
	jsr	hcwrite
	org	p:$28		; host command 0x14
	jsr	hcfill

	org	p:$40
start	movep	#1,x:PBC
	move	#>$056002,a
	jsr	put
	move	#$FFC0,r1
	do	#40,sent
	move	x:(r1)+,a
	jsr	put
	nop
sent	jmp	monitor

	include	"monitor.inc"

	end
