; capture: the DSP side of a capture run (booted by STARTREC).
;
; It moves every element of the FPGA's capture input on to the root
; transputer, which keeps them in blocks with their times (the capture code
; of capture.btl) and delivers them to FETCHREC.  The run control byte and
; the status byte in the shared RAM belong to the transputer's code.
;
; Board addresses (the board design's DSP memory map):
;   Y:$FFC0  capture input status: bit 0 = an element waits
;   Y:$FFC1  capture input element: bits 0-7 data byte, bits 8-15 event
;            byte; reading it takes the element
;   Y:$FFC3  element to the root transputer (bits 0-15 as read); the board
;            design sends it on the root's link
;
; Marker: the first two instructions load Y0 with "KEL" and Y1 with the
; program's code "CAP"; the simulator recognises the program by them.

CAPST	equ	$FFC0
CAPIN	equ	$FFC1
TOROOT	equ	$FFC3

	org	p:$0
	move	#>$4B454C,y0	; marker "KEL"
	move	#>$434150,y1	; marker "CAP"
	jmp	start

	org	p:$40
start	andi	#$FC,mr		; interrupts stay as the bootstrap left them
loop	jclr	#0,y:CAPST,loop
	move	y:CAPIN,a
	move	a1,y:TOROOT
	jmp	loop
