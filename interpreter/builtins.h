// The built-in statements of TOP.
#pragma once

struct Run;

// Control statements.
void act3(Run& run);    // STOP
void act5(Run& run);    // GO_TO
void act8(Run& run);    // ENDDO
void act9(Run& run);    // DO
void act10(Run& run);   // CALL
void act17(Run& run);   // SUBROUTINE reached in sequence
void act18(Run& run);   // END_SUBROUTINE
void act20(Run& run);   // RETURN
void act24(Run& run);   // IF
void act28(Run& run);   // IF_STRING
// RESET: top.ini read again.
void act11(Run& run);
// Arithmetic and strings.
void act13(Run& run);   // OPERATE
void act14(Run& run);   // CONCATENATE
// Files and the shell.
void act12(Run& run);   // WRITE
void act21(Run& run);   // READ
void act22(Run& run);   // OPEN
void act23(Run& run);   // CLOSE
void act25(Run& run);   // WRITE_TOP
void act26(Run& run);   // SYSTEM
void act27(Run& run);   // INQUIRE
