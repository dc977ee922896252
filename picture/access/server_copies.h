// Bands of a drawable copied by the server into two shared images by turns:
// while the rows of one band are worked on, the server already copies the
// next into the other image, and says it is done with an event, so no band
// waits on a round trip of its own.  The X errors of the copies are caught
// from open to close, one sync for them all at the close.
#pragma once

#include <stdint.h>

typedef struct _GdkDrawable GdkDrawable;
typedef struct _GdkImage GdkImage;

struct ServerCopies;

// Null where the display cannot make pixmaps of shared images, or memory is
// short; the images, shared ones of the drawable's depth and at least
// width wide, stay the caller's.
ServerCopies* OpenServerCopies(GdkDrawable* drawable, GdkImage* first, GdkImage* second, int32_t width, int32_t height);
// The image holding rows y ... y + rows - 1 from its first row on, the next
// band of as many rows already on its way into the other; null where the
// server's copy failed.  Valid until the band after it is asked for.
GdkImage* CopiedBand(ServerCopies* copies, int32_t y, int32_t rows);
void CloseServerCopies(ServerCopies* copies);

// For tests: FailServerCopyAfter(n): the n-th copy sent from now on names no
// drawable, so that the server refuses it with an error (0: none does).
void FailServerCopyAfter(int32_t copies);
