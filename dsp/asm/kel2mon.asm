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
; program's code "MON" (kel2sim status names the segment's program by them).

	include	"kel2dsp.inc"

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
	include	"hostsvc.inc"

	end
