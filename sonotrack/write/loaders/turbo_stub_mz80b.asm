; The MZ-80B's start of the turbo loader. The IPL loads the first tape file's body and starts it
; at 0000h, having set the deck rewinding; so this stub sends PLAY at once (a 0-to-1 step of the
; 8255's port A bit 2, on I/O port E0h, the other bits kept), then copies the loader that follows
; it to the place the writer chose, clear of the program, and jumps there. The writer fills in
; the two words.

        org     0

stub:   jr      stub_go
st_dest:
        dw      0                       ; where the loader runs
st_len: dw      0                       ; its length on the tape
stub_go:
        in      a,(0E0h)
        and     0F3h
        out     (0E0h),a
        or      04h
        out     (0E0h),a
        ld      hl,stub_end
        ld      de,(st_dest)
        ld      bc,(st_len)
        ldir
        ld      hl,(st_dest)
        jp      (hl)
stub_end:
