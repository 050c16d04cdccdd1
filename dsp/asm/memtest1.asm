; memtest1: memory test program 1 of the KEL2 board test (DSP test 2A).
;
; Booted by KELTEST over the host port.  It tests four areas outside its own
; code (the bootstrap's 512 words): X:$0000-$00FF and Y:$0000-$00FF (the
; internal RAM), X:$0200-$FFBF (the external RAM that P shares) and
; Y:$0100-$3FFF (the external Y RAM below the shared RAM).  It
; writes and reads back $555555 and $AAAAAA word by word.
; Per area it sends the number of words that failed and the first failing
; address (0 when none), then the flash identification (manufacturer,
; device, protection), and falls into the memory-service monitor.
;
; Marker: the first two instructions load Y0 with "KEL" and Y1 with the
; program's code "MT1"; the simulator recognises the program by them.

	include	"kel2dsp.inc"

	org	p:$0
	move	#>$4B454C,y0	; marker "KEL"
	move	#>$4D5431,y1	; marker "MT1"
	jmp	start

	org	p:$24		; host command 0x12
	jsr	hcread
	org	p:$26		; host command 0x13
	jsr	hcwrite
	org	p:$28		; host command 0x14
	jsr	hcfill

	org	p:$40
start	movep	#1,x:PBC
	move	#$0000,r0
	move	#>$0100,x1
	jsr	tstx
	move	#$0000,r0
	move	#>$0100,x1
	jsr	tsty
	move	#$0200,r0
	move	#>$FDC0,x1
	jsr	tstx
	move	#$0100,r0
	move	#>$3F00,x1
	jsr	tsty
	jsr	flashid
	jmp	monitor

; A failed word at r0: counted in b, the first one kept in r2.
failed	tst	b
	jne	fl_more
	move	r0,r2
fl_more	move	#>1,y0
	add	y0,b
	rts

; The area's result: words failed (b) and the first failing address (r2).
result	move	b,a
	jsr	put
	move	r2,a
	jsr	put
	rts

; x:(r0) for x1 words.
tstx	clr	b
	move	#0,r2
	do	x1,tx_end
	move	#>$555555,a
	move	a1,x:(r0)
	move	x:(r0),x0
	cmp	x0,a
	jne	tx_bad
	move	#>$AAAAAA,a
	move	a1,x:(r0)
	move	x:(r0),x0
	cmp	x0,a
	jeq	tx_ok
tx_bad	jsr	failed
tx_ok	move	(r0)+
	nop
tx_end	jsr	result
	rts

; y:(r0) for x1 words.
tsty	clr	b
	move	#0,r2
	do	x1,ty_end
	move	#>$555555,a
	move	a1,y:(r0)
	move	y:(r0),x0
	cmp	x0,a
	jne	ty_bad
	move	#>$AAAAAA,a
	move	a1,y:(r0)
	move	y:(r0),x0
	cmp	x0,a
	jeq	ty_ok
ty_bad	jsr	failed
ty_ok	move	(r0)+
	nop
ty_end	jsr	result
	rts

; The flash identification: the autoselect command, then the manufacturer,
; device and protection bytes; the reset command ends it.
flashid	move	#>$AA,x0
	movem	x0,p:FLASH+$555
	move	#>$55,x0
	movem	x0,p:FLASH+$2AA
	move	#>$90,x0
	movem	x0,p:FLASH+$555
	move	#>$FF,x0
	movem	p:FLASH,a
	and	x0,a
	move	a1,a		; a2 cleared, so the limiter passes it
	jsr	put
	movem	p:FLASH+1,a
	and	x0,a
	move	a1,a		; a2 cleared, so the limiter passes it
	jsr	put
	movem	p:FLASH+2,a
	and	x0,a
	move	a1,a		; a2 cleared, so the limiter passes it
	jsr	put
	move	#>$F0,x0
	movem	x0,p:FLASH
	rts

	include	"monitor.inc"

	end
