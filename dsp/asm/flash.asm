; flash: the flash loader of KELFLASH.
;
; Booted over the host port into P:0000.  It programs one 16 KB segment of
; the board's flash, an Am29F010 (128 KB in eight 16 KB sectors), in this
; dialogue with the PC (24-bit host-port words):
;   -> 0x29F010                    the loader is running
;   -> device << 8 | manufacturer  the flash identification (0x002001)
;   <- segment number 0-7
;   -> 0x434C00 + segment          the segment is erased
;      (0x455200 + segment: the erase failed or the number is out of range)
;   <- 16384 words, of which only the low byte counts: the segment image
;   -> the number of bytes that did not verify
; and then waits for a reset.
;
; Board addresses (the board design's DSP memory map):
;   P:$C000-$FFFF  a 16 KB window onto the flash, one byte in bits 0-7 of
;                  each word (the DSP's byte-wide bootstrap reads it)
;   Y:$FFC2        flash bank: bits 0-2 drive A14-A16 (0 after reset)
;
; Marker: the first two instructions load Y0 with "KEL" and Y1 with the
; program's code "FLS"; the simulator recognises the program by them.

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
	clr	a
	move	a,y:BANK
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
	jsr	put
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
erpoll	movem	p:(r1),a	; DQ7 reads 1 when the erase is done
	jset	#7,a1,erased
	jclr	#5,a1,erpoll	; DQ5: the chip's time limit
	movem	p:(r1),a
	jclr	#7,a1,failed
erased	move	r7,a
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
prpoll	movem	p:(r0),a	; DQ7 shows the true bit when programmed
	move	a1,x0
	eor	y0,a
	jclr	#7,a1,prdone
	jclr	#5,x0,prpoll	; DQ5: the chip's time limit; then one more look
prdone	movem	p:(r0)+,a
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
