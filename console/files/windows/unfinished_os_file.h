#pragma once
// Windows removes no file that is still open: the HANDLE the unfinished file
// is written through, which discard_unfinished_file closes first. Null while
// no file is open.
extern void* unfinished_os_file;
