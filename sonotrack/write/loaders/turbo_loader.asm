; The turbo loader: a small Z80 program that the machine's own tape routine loads and starts,
; and that then reads the program behind it on the tape in pulses several times shorter.
;
; The tape behind the loader's own tape file: a leader of short pulses, the long tape mark (40
; long, 40 short, 1 long pulse), a long start pulse, the 128 header bytes and their checksum, a
; short leader, the short tape mark (20 long, 20 short, 1 long), a start pulse, the body and its
; checksum. A byte is eight pulses, bit 7 first, a long pulse for 1 and a short one for 0,
; followed by one long pulse; a checksum is the count of 1 bits, two bytes, high byte first.
;
; Reading: every pulse is timed from the edge that starts it to the edge that starts the next
; one, in turns of one polling loop (36 T-states; 40 on the MZ-80B). Whole pulses do not depend
; on how the playback shifts the duty cycle. On the leader the loader times 256 pulses and sets
; its dividing line between short and long at 1.5 times their mean, so the deck's speed does not
; matter; on the tape mark, the first short half period behind its long pulses tells which level
; a pulse starts with, so the polarity does not matter either.
;
; Assembled by the build twice, at ORIGIN 0 and 0101h: every absolute address in this code is a
; 16-bit word, and the words that differ by 0101h between the two are the ones the writer moves
; when it places the loader. No single byte may hold half an address.
;
; MZ80B = 0: MZ-700, MZ-80K and MZ-80A (8255 at E000h-E003h in memory; read data port C bit 5,
;            motor sense port C bit 4, motor toggled by a 0-to-1 step of port C bit 3).
; MZ80B = 1: MZ-80B (8255 on I/O ports E0h-E3h; read data port B bit 6; PLAY and STOP by a 0-to-1
;            step of port A bit 2 and bit 3). The IPL starts the loader at 0000h: the stub in
;            turbo_stub_mz80b.asm copies this code to its place first.

        org     ORIGIN

 if MZ80B
TAPE_BIT        equ     40h             ; port B bit 6: read data
EXEC_MIN        equ     0000h           ; the IPL starts every program
 else
PPI_C           equ     0E002h          ; port C: read data bit 5, motor sense bit 4
PPI_CTRL        equ     0E003h          ; control register: bit set/reset of port C
TAPE_BIT        equ     20h
MOTOR_SENSE     equ     10h
EXEC_MIN        equ     1200h           ; the monitor starts programs from 1200h on
MONITOR         equ     00ADh           ; the monitor's command entry, where headers say "no start"
VRAM            equ     0D000h          ; video RAM: the message goes to the top line
 endif

K_BIT           equ     2               ; loop turns the code between two timed pulses takes
K_LEAD          equ     3               ; the same for the leader's pulses (its code is longer)
LEAD_RUN        equ     256             ; leader pulses in a row before the timing counts
LOST_LIMIT      equ     2000            ; pulses without an edge before the tape counts as ended
MARK_LONG_MIN   equ     20              ; long and short pulses a long tape mark needs at least
SHORT_MARK_MIN  equ     10              ; the same for the short tape mark
LEADER_MIN      equ     100             ; short pulses in front of the short tape mark

; Reads the tape level into A (with the other bits of the port).
READ    macro
 if MZ80B
        in      a,(0E1h)
 else
        ld      a,(hl)
 endif
        endm

; The writer fills in this block.
start:  jp      entry
p_work: dw      WORK_SIZE               ; bytes past the code the loader uses
p_lmin: db      0                       ; shortest loop count of a leader pulse accepted
p_lmax: db      0                       ; longest

entry:  ld      (save_sp),sp
        ld      sp,stack_top
        ld      a,i                     ; P/V holds IFF2: were interrupts enabled?
        push    af
        pop     bc
        ld      a,c
        ld      (save_iff),a
        di
        call    motor_on
        ld      a,(p_lmin)
        ld      (lnom_min+1),a
        ld      a,(p_lmax)
        ld      (lnom_max+1),a
        ld      bc,LOST_LIMIT
        ld      (lost_left),bc
 if MZ80B
 else
        ld      hl,PPI_C
 endif
        ld      d,TAPE_BIT

; The header block. Until a tape mark is found a pulse without an end only counts towards the
; tape's end (a deck that rewound may have played anything before); from the mark on it means the
; tape has ended.
find_header:
        call    leader
        ld      bc,mark_lost
        call    set_lost
        exx
        ld      hl,hdr_buf
        ld      bc,128
        exx
        call    long_mark
        jr      nc,find_header
        ld      bc,tape_ended
        call    set_lost
        call    read_block
        jr      nz,bad_checksum

; The body, at the load address the header gives.
        exx
        ld      hl,(hdr_buf+20)
        ld      bc,(hdr_buf+18)
        exx
        call    short_mark
        call    read_block
        jr      nz,bad_checksum
        call    motor_off

; Start the program as the machine's own loader would.
        ld      hl,(hdr_buf+22)
        ld      de,EXEC_MIN
        or      a
        sbc     hl,de
 if MZ80B
 else
        jr      c,to_monitor
 endif
        ld      hl,(hdr_buf+22)
        jr      leave

mark_lost:                              ; the leader was none: look again
        call    count_lost
        jr      find_header

bad_checksum:
        ld      de,msg_checksum
        jr      fail
tape_ended:
        ld      de,msg_ended
fail:   ld      sp,stack_top
        push    de
        call    motor_off
        pop     de
 if MZ80B
        di                              ; no monitor to go back to: reset starts the IPL again
        halt
 else
        ld      hl,VRAM
msg_lp: ld      a,(de)
        cp      0FFh
        jr      z,to_monitor
        ld      (hl),a
        inc     hl
        inc     de
        jr      msg_lp
to_monitor:
        ld      hl,MONITOR
 endif

; Jumps to HL with the stack and the interrupt state the loader was started with.
leave:  ld      sp,(save_sp)
        ld      a,(save_iff)
        and     04h                     ; P/V
        jr      z,leave_di
        ei
leave_di:
        jp      (hl)

; The handler for a pulse without an end: the stack and the place to go on are set per stage.
lost:   ld      sp,(lost_sp)
lost_jp:
        jp      tape_ended

; Where `lost` goes on (BC), with the stack as it is at the caller of set_lost.
set_lost:
        push    hl
        ld      (lost_jp+1),bc
        ld      hl,4                    ; this call's return address and the HL pushed
        add     hl,sp
        ld      (lost_sp),hl
        pop     hl
        ret

; Times one pulse: from the start edge just seen to the next one. B = loop turns; carry set
; for a long pulse. E selects the level a pulse starts with (0: high, TAPE_BIT: low).
pulse:  ld      b,K_BIT
pulse_b:
p_hi:   READ
        inc     b
        jr      z,lost
        xor     e
        and     d
        jp      nz,p_hi
p_lo:   READ
        inc     b
        jr      z,lost
        xor     e
        and     d
        jp      z,p_lo
        ld      a,b
thr_op: cp      0
        ccf
        ret

; Times one half period: until the level differs from C. Returns B = loop turns, C = A = the
; new level.
half:   ld      b,K_BIT
h_lp:   READ
        inc     b
        jr      z,lost
        and     d
        cp      c
        jp      z,h_lp
        ld      c,a
        ret

; One byte: eight pulses into A. Ends at the start edge of the byte's closing long pulse.
read_byte:
        ld      c,1
rb_bit: call    pulse
        rl      c
        jr      nc,rb_bit
        ld      a,c
        ret

; Waits for a steady leader and takes its timing: a pulse within the range the writer gives,
; LEAD_RUN more close to it, then sums of 256 more until two in a row agree (a deck whose motor
; has just started is still speeding up); the dividing line is 1.5 times their mean.
leader: ld      bc,lead_lost
        call    set_lost
lead_again:
        ld      e,0
lead_first:                             ; a pulse within the range the writer gives opens a run
        ld      b,K_LEAD
        call    pulse_b
        ld      a,b
lnom_min:
        cp      0
        jr      c,lead_first
lnom_max:
        cp      0
        jr      nc,lead_first
        ld      c,a                     ; the rest of the run within a quarter and two turns
        srl     a                       ; of the first pulse
        srl     a
        add     a,2
        ld      b,a
        ld      a,c
        sub     b
        ld      (lmin_op+1),a
        ld      (lmin2_op+1),a
        ld      a,c
        add     a,b
        inc     a
        ld      (lmax_op+1),a
        ld      (lmax2_op+1),a
        exx
        ld      b,LEAD_RUN AND 0FFh
        ld      hl,0FFFFh               ; no sum before
        ld      (prev_sum),hl
        exx
        call    pulse                   ; timed short by the code above: not counted
lead_run:
        ld      b,K_LEAD
        call    pulse_b
        ld      a,b
lmin_op:
        cp      0
        jr      c,lead_again
lmax_op:
        cp      0
        jr      nc,lead_again
        exx
        dec     b
        exx
        jr      nz,lead_run
lead_block:
        exx
        ld      hl,0
        ld      b,0
        exx
lead_sum:
        ld      b,K_LEAD
        call    pulse_b
        ld      a,b
lmin2_op:
        cp      0
        jr      c,lead_again
lmax2_op:
        cp      0
        jr      nc,lead_again
        exx
        add     a,l
        ld      l,a
        jr      nc,lead_nc
        inc     h
lead_nc:
        dec     b
        exx
        jr      nz,lead_sum
        exx                             ; a deck still coming up to speed: once more, until
        ld      de,(prev_sum)           ; two sums in a row differ by at most 1/32
        ld      (prev_sum),hl
        push    hl
        or      a
        sbc     hl,de
        jr      nc,ls_abs
        ld      a,h
        cpl
        ld      h,a
        ld      a,l
        cpl
        ld      l,a
        inc     hl
ls_abs: ex      de,hl                   ; DE' = the difference, HL' = the sum before
        ld      b,5
ls_div: srl     h
        rr      l
        djnz    ls_div
        or      a
        sbc     hl,de                   ; carry when the difference is larger
        pop     hl
        exx
        jr      nc,lead_steady
        call    pulse                   ; timed short by the code above: not counted
        jp      lead_block
lead_steady:
        exx
        ld      d,h                     ; HL' = sum of 256 = 256 x mean
        ld      e,l
        srl     d
        rr      e
        add     hl,de                   ; 1.5 x sum
        push    hl
        ld      a,l
        add     a,a
        ld      a,h
        adc     a,0                     ; rounded: 1.5 x mean
        ld      (thr_op+1),a
        pop     hl
        srl     h                       ; 0.75 x mean, rounded: between a short and a long
        rr      l                       ; half period
        ld      a,l
        add     a,a
        ld      a,h
        adc     a,0
        ld      (hthr_op+1),a
        exx
        ret
lead_lost:
        call    count_lost
        jp      lead_again
; Counts a pulse without an end while no block is being read; LOST_LIMIT of them end the tape.
count_lost:
        ld      bc,(lost_left)
        dec     bc
        ld      (lost_left),bc
        ld      a,b
        or      c
        ret     nz
        jp      tape_ended

; The long tape mark, timed in half periods first: its long pulses are a run of long halves,
; and the first short half behind them is the first half of its first short pulse, so its level
; is the level every pulse starts with (a short half is much shorter than the dividing line,
; a long one much longer, so this is certain where the halves of the leader's pulses, one longer
; than the other, may come close). Then at least MARK_LONG_MIN short pulses in all and the
; mark's closing long pulse. Carry set when found; it ends at the start edge of the block's
; start pulse.
long_mark:
        READ
        and     d
        ld      c,a
lm_find:
        ld      e,0                     ; long halves in a row
lm_half:
        call    half
        ld      a,b
hthr_op:
        cp      0
        jr      c,lm_short
        inc     e
        jr      nz,lm_half
        dec     e
        jr      lm_half
lm_short:
        ld      a,e
        cp      2*MARK_LONG_MIN
        jr      c,lm_find
        ld      e,c                     ; the level of a pulse's second half
        call    half                    ; the rest of the first short pulse
        ld      c,1
lm_s:   call    pulse
        jr      c,lm_end
        inc     c
        jr      nz,lm_s
        or      a
        ret
lm_end: ld      a,c
        cp      MARK_LONG_MIN
        ccf
        ret

; The short leader and the short tape mark in front of the body, on the timing and polarity
; taken at the header. Ends at the start edge of the block's start pulse.
short_mark:
sm_again:
        ld      c,0
sm_lead:
        call    pulse
        jr      c,sm_long
        inc     c
        jr      nz,sm_lead
        dec     c
        jr      sm_lead
sm_long:
        ld      a,c
        cp      LEADER_MIN
        jr      c,sm_again
        ld      c,1
sm_longs:
        call    pulse
        jr      nc,sm_shorts
        inc     c
        jr      nz,sm_longs
        jr      sm_again
sm_shorts:
        ld      a,c
        cp      SHORT_MARK_MIN
        jr      c,sm_again
        ld      c,1
sm_short:
        call    pulse
        jr      c,sm_end
        inc     c
        jr      nz,sm_short
        jr      sm_again
sm_end: ld      a,c
        cp      SHORT_MARK_MIN
        jr      c,sm_again
        ret

; Reads BC' bytes to HL', then the two checksum bytes. Z when the checksum matches the count of
; 1 bits of the bytes read. Starts at the start edge of the block's long start pulse, and works
; while a long pulse passes: there is no time for it between two data bits.
read_block:
        exx
        ld      de,0
        ld      a,b
        or      c
        exx
        push    af
        call    pulse                   ; the start pulse
        pop     af
        jr      z,rb_sum
rb_next:
        call    read_byte
        exx
        ld      (hl),a
        inc     hl
        rept    8
        add     a,a
        jr      nc,$+3
        inc     de
        endm
        dec     bc
        ld      a,b
        or      c
        exx
        jr      z,rb_last
        call    pulse                   ; the byte's closing long pulse
        jp      rb_next
rb_last:
        call    pulse
rb_sum: call    read_byte
        ld      (cksum+1),a
        call    pulse
        call    read_byte
        ld      (cksum),a
        exx
        push    hl
        ld      hl,(cksum)
        or      a
        sbc     hl,de
        pop     hl
        exx
        ret

 if MZ80B
; PLAY: a 0-to-1 step of port A bit 2, the other bits kept (the 8255 reads its output latch).
motor_on:
        in      a,(0E0h)
        and     0F3h
        out     (0E0h),a
        or      04h
        out     (0E0h),a
        ret
; STOP: the same with bit 3.
motor_off:
        in      a,(0E0h)
        and     0F3h
        out     (0E0h),a
        or      08h
        out     (0E0h),a
        ret
 else
; The motor runs while port C bit 4 reads 1; a 0-to-1 step of port C bit 3 toggles it.
motor_on:
        ld      a,(PPI_C)
        and     MOTOR_SENSE
        ret     nz
        jr      motor_toggle
motor_off:
        ld      a,(PPI_C)
        and     MOTOR_SENSE
        ret     z
motor_toggle:
        ld      a,06h                   ; PC3 = 0
        ld      (PPI_CTRL),a
        ld      b,0
mt_wait:
        djnz    mt_wait
        ld      a,07h                   ; PC3 = 1: the step
        ld      (PPI_CTRL),a
        ret

 endif

; Messages in display codes (A-Z are 01h-1Ah, space 00h), ended by 0FFh.
msg_checksum:
        db      'C'-40h,'H'-40h,'E'-40h,'C'-40h,'K'-40h,'S'-40h,'U'-40h,'M'-40h,0
        db      'E'-40h,'R'-40h,'R'-40h,'O'-40h,'R'-40h,0FFh
msg_ended:
        db      'T'-40h,'A'-40h,'P'-40h,'E'-40h,0
        db      'E'-40h,'N'-40h,'D'-40h,'E'-40h,'D'-40h,0FFh
code_end:

; Work area past the code: not on the tape.
hdr_buf         equ     code_end        ; the 128 header bytes
cksum           equ     hdr_buf+128     ; the checksum read, as a little-endian word
save_sp         equ     cksum+2
lost_sp         equ     save_sp+2
lost_left       equ     lost_sp+2
prev_sum        equ     lost_left+2
save_iff        equ     prev_sum+2
stack_top       equ     save_iff+1+32
WORK_SIZE       equ     stack_top-code_end
