; flash: the flash loader of KELFLASH.
;
; Booted over the host port into P:0000.  It programs one 16 KB segment of
; the board's flash, an Am29F010 (128 KB in eight 16 KB sectors), in this
; dialogue with the PC (24-bit host-port words):
;   -> 0x29F010                    the loader is running
;   -> device << 8 | manufacturer  the flash identification (0x002001;
;                                  0xFFFFFF when the manufacturer reads ff:
;                                  no chip drives the data lines)
;   <- segment number 0-7
;   -> 0x434C00 + segment          the segment is erased
;      (0x455200 + segment: the erase failed, the number is out of range,
;      or no chip answered the identification)
;   <- 16384 words, of which only the low byte counts: the segment image
;   -> the number of bytes that did not verify
; and then waits for a reset.
;
; Board addresses (the board design's DSP memory map):
;   P:$C000-$FFFF  a 16 KB window onto the flash, one byte in bits 0-7 of
;                  each word (the DSP's byte-wide bootstrap reads it)
;   Y:$FFC2        flash bank: bits 0-2 drive A14-A16 (0 after reset)
;
; The chip's commands (an Am29F010 and its family): unlock cycles 0xAA to
; 0x5555 and 0x55 to 0x2AAA, then the command to 0x5555 (0x90 autoselect,
; 0xF0 reset, 0xA0 byte program, 0x80 erase set-up, whose second unlock
; ends with 0x30 to the sector).  Erase and program are waited for by data
; polling (DQ7) with DQ5 as the chip's time limit; after a time-out the chip
; needs the reset command before it reads the array again.
;
; Marker: the first two instructions load Y0 with "KEL" and Y1 with the
; program's code "FLS".

	include	"kel2dsp.inc"
BANK	equ	$FFC2		; flash bank select
WIN	equ	$C000		; flash window
A5555	equ	$D555		; flash address 0x5555: bank 1, window offset 0x1555
A2AAA	equ	$EAAA		; flash address 0x2AAA: bank 0, window offset 0x2AAA

	org	p:$0
	move	#>$4B454C,y0	; marker "KEL"
	move	#>$464C53,y1	; marker "FLS"
	jmp	start

	org	p:$40
start	movep	#1,x:PBC
	move	#>$29F010,a	; the loader is running
	jsr	put
; identification: autoselect, manufacturer at 0, device at 1
	move	#>$90,x0
	jsr	cmd
	move	#WIN,r0
	move	#>$FF,x1
	movem	p:(r0)+,a	; manufacturer
	and	x1,a
	move	a1,b
	movem	p:(r0)+,a	; device
	and	x1,a
	rep	#8
	lsl	a
	move	b1,x0
	or	x0,a
	move	#0,r5		; a chip answered
	cmp	x1,b		; manufacturer ff: nothing drives the data lines
	jne	idok
	move	#1,r5
	move	#>$FFFFFF,a	; no identification
idok	jsr	put
	move	#>$F0,x0	; back to reading
	jsr	cmd
; the segment
	jsr	get
	move	a1,r7		; the segment number
	move	a1,b
	move	#>7,x0
	cmp	x0,b
	jgt	failed
	tst	b
	jlt	failed
	move	r5,a		; no chip: nothing to erase
	tst	a
	jne	failed
; sector erase: unlock, 0x80, unlock, 0x30 to the sector
	move	#>$80,x0
	jsr	cmd
	move	#>$AA,x0
	move	#>1,a
	move	#A5555,r1
	move	a,y:BANK
	movem	x0,p:(r1)
	clr	a
	move	a,y:BANK
	move	#A2AAA,r1
	move	#>$55,x0
	movem	x0,p:(r1)
	move	r7,y:BANK
	move	#WIN,r1
	move	#>$30,x0
	movem	x0,p:(r1)
	move	#>$FF,y0	; erased, the sector reads ff
	jsr	poll
	jset	#0,x0,failed
	move	r7,a
	move	#>$434C00,x0	; "CL" + segment
	add	x0,a
	jsr	put
; program 16384 bytes
	move	#WIN,r0
	clr	b		; bytes that did not verify
	move	#16384,r6
	do	r6,progend
	jsr	get
	move	#>$FF,x1
	and	x1,a
	move	a1,y0		; the byte
	move	#>$A0,x0
	jsr	cmd
	move	r7,y:BANK
	movem	y0,p:(r0)
	move	r0,r1
	jsr	poll
	movem	p:(r0)+,a	; what the byte reads now
	move	#>$FF,x1
	and	x1,a
	cmp	y0,a
	jeq	prok
	move	#>1,x0
	add	x0,b
prok	nop
progend	move	b,a
	jsr	put
idle	jmp	idle

failed	move	r7,a
	move	#>$FF,x0
	and	x0,a
	move	#>$455200,x0	; "ER" + segment
	add	x0,a
	jsr	put
	jmp	idle

; Waits for the chip's operation at p:(r1) to end, by data polling: DQ7 of
; the status reads bit 7 of y0 (the byte programmed, ff for an erase) once
; it is done.  Each pass reads the status twice: DQ6 toggles with every
; read, so the second read of a pass gives the same word while the chip
; works.  DQ5 (the chip's time limit) ends the wait with one more look at
; DQ7, and the reset command, without which a failed chip gives its status
; for ever.  Returns x0 = 0 when the operation ended well, 1 when it
; failed; uses a and x1.
poll	jset	#7,y0,poll1
poll0	movem	p:(r1),x0
	movem	p:(r1),x1
	jclr	#7,x1,pdone
	jclr	#5,x1,poll0
	jmp	plast
poll1	movem	p:(r1),x0
	movem	p:(r1),x1
	jset	#7,x1,pdone
	jclr	#5,x1,poll1
plast	movem	p:(r1),x1	; DQ5: one more look at DQ7
	move	y0,a
	eor	x1,a
	move	#>$F0,x0	; reset: back to reading the array
	movem	x0,p:(r1)
	jclr	#7,a1,pdone
	move	#>1,x0
	rts
pdone	move	#>0,x0
	rts

; a command byte x0 after the unlock cycles; leaves bank 0 selected, uses a,
; y1 and r1
cmd	move	#>1,a
	move	a,y:BANK
	move	#A5555,r1
	move	#>$AA,y1
	movem	y1,p:(r1)
	clr	a
	move	a,y:BANK
	move	#A2AAA,r1
	move	#>$55,y1
	movem	y1,p:(r1)
	move	#>1,a
	move	#A5555,r1
	move	a,y:BANK
	movem	x0,p:(r1)
	clr	a
	move	a,y:BANK
	rts

; a word to the PC
put	jclr	#1,x:HSR,put
	movep	a,x:HRX
	rts

; a word from the PC into a
get	jclr	#0,x:HSR,get
	movep	x:HRX,a
	rts

	end
