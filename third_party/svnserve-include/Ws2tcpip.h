/* Subversion includes <Ws2tcpip.h> in its Windows sources (config_win.c,
   win32_xlate.c, ...); the MinGW-w64 header is ws2tcpip.h, and a Linux file
   system tells the two apart. tools/build-svnserve.sh puts this folder on
   the include path of the Subversion build. */
#include <ws2tcpip.h>
