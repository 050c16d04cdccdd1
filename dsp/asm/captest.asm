; captest: the DSP capture test program of the KEL2 board test.
;
; Booted by KELTEST over the host port.  It says "BUS" (0x425553) to the
; PC, then records every element of the FPGA's capture input into the
; shared RAM: data byte and event byte at offsets 0, 2, 4 ... (wrapping at
; 0x200), the element count modulo 256 at offset 0x200.  Meanwhile it
; serves the memory-service host commands as the ROM program does:
;   0x12 read:  header, count n from the PC; n words back
;   0x13 write: header, count n, n words from the PC
;   0x14 fill:  header, count n, one value from the PC
; header = space (0x000000 X, 0x010000 Y, 0x020000 P) | 16-bit address;
; a count of 0 moves no word.
;
; Board addresses (the board design's DSP memory map):
;   Y:$4000-$43FF  shared RAM (QRAM), one byte in bits 0-7 of each word,
;                  offset = address - $4000
;   Y:$FFC0        capture input status: bit 0 = an element waits
;   Y:$FFC1        capture input element: bits 0-7 data byte, bits 8-15
;                  event byte; reading it takes the element
;
; Marker: the first two instructions load Y0 with "KEL" and Y1 with the
; program's code "CPT"; the simulator recognises the program by them.

	include	"kel2dsp.inc"
CAPST	equ	$FFC0
CAPIN	equ	$FFC1
QBASE	equ	$4000
QCOUNT	equ	$4200

	org	p:$0
	move	#>$4B454C,y0	; marker "KEL"
	move	#>$435054,y1	; marker "CPT"
	jmp	start

	org	p:$24		; host command 0x12
	jsr	hcread
	org	p:$26		; host command 0x13
	jsr	hcwrite
	org	p:$28		; host command 0x14
	jsr	hcfill

	org	p:$40
start	movep	#1,x:PBC
	move	#>$425553,a	; "BUS"
	jsr	put
	move	#QBASE,r4	; next element slot
	movec	#$1FF,m4	; slots wrap at 0x200
	move	#0,r5		; element count
	movep	#$0C00,x:IPR	; host interrupts at level 2
	bset	#2,x:HCR	; host commands interrupt
	andi	#$FC,mr		; unmask
; The loop uses b, r4 and r5 only; the host command handlers use a, x0,
; y1 and r0, so an interrupt never disturbs an element on its way.
loop	jclr	#0,y:CAPST,loop
	move	y:CAPIN,b
	move	b1,y:(r4)+	; data byte
	rep	#8
	lsr	b
	move	b1,y:(r4)+	; event byte
	move	(r5)+
	move	r5,y:QCOUNT	; count modulo 256 in the low byte
	jmp	loop

	include	"hostsvc.inc"

	end
