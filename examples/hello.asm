; hello.asm - prints a greeting through the MZ-700 monitor (1Z-013A) and returns to it.
; Assembled by hand; the bytes below are exactly those of hello.bin (33 bytes).
; Load address 1200h; execution address 1200h.
;
; Monitor entry points used:
;   0015h  MSG    print the text at DE up to its closing 0Dh
;   0006h  LETNL  move to the start of a new line
;   00ADh  the monitor's command loop (where the program ends)
;
; Addr  Bytes              Label   Instruction
;
                                   ORG   1200h
1200    11 0C 12           START:  LD    DE,MSGTXT   ; DE = 120Ch, the text below
1203    CD 15 00                   CALL  0015h       ; MSG
1206    CD 06 00                   CALL  0006h       ; LETNL
1209    C3 AD 00                   JP    00ADh       ; back to the monitor
120C    48 45 4C 4C 4F 20  MSGTXT: DB    "HELLO FROM REELCAST!",0Dh
1212    46 52 4F 4D 20 52
1218    45 45 4C 43 41 53
121E    54 21 0D
                                   END   START
