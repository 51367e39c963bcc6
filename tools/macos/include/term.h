/* A stand-in for macOS's term.h, for compiling the program there from
 * another system: only the calls the program makes, declared as X/Open Curses
 * and macOS declare them, with writable names (char *, not const char *). */
#ifndef FRACTIONS_MACOS_TERM_H
#define FRACTIONS_MACOS_TERM_H

#ifdef __cplusplus
extern "C" {
#endif

int setupterm(char* term, int fildes, int* erret);
int tigetflag(char* capname);
int tigetnum(char* capname);
char* tigetstr(char* capname);

#ifdef __cplusplus
}
#endif

#endif
