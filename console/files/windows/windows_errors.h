#pragma once
// The DOS error number for a Windows system error code (GetLastError).
// Windows kept the DOS numbering: its codes up to 18 are the DOS numbers,
// and 19-31 are the DOS critical errors, reported as 150 plus their code.
int dos_error_number_of_windows_code(unsigned long code);
