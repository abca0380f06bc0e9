// WebView2.h includes "EventToken.h", which mingw-w64 ships as eventtoken.h; a case-sensitive file system needs this name.
#include <eventtoken.h>
