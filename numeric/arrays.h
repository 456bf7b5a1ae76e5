// Index-ranged numeric arrays.
//
// Every index of these arrays runs over a closed range low..high chosen by the
// caller (1..n, 0..n-1, -2..2, ...). An allocation returns a handle displaced
// by -low elements from its storage, so that handle[low] is the first element
// and handle[high] the last; a handle is used with one plain subscript per
// dimension: v[i], m[i][j], t[i][j][k]. No spare element is allocated before
// or after a range, and elements are not initialised.
//
// Storage comes from malloc and goes back through free. An allocation either
// returns a usable handle or does not return at all: a failed allocation, and
// a range that cannot be held in full (a high bound below its low bound, or a
// size that does not fit size_t), end the process through numeric_error. No
// caller ever receives a null handle, and a partial allocation is not given
// back before the process ends. Refused bounds are reported before anything
// is allocated, as "invalid index range in <routine>()" (a high bound below
// its low bound) or "index range too large in <routine>()" (an element count
// or byte size beyond size_t), naming the routine called, e.g. dmatrix().
//
// Layouts:
// - Matrices (matrix, dmatrix, imatrix): a row table of nrow pointers and one
//   row-major element block of nrow * ncol elements. Row r begins right after
//   the last element of row r - 1; m[r][c] is block element
//   (r - low_r) * ncol + (c - low_c).
// - Three-dimensional arrays (f3tensor, c3tensor): a row table of nrow
//   pointers, one plane table of nrow * ncol pointers (row r owns the ncol
//   entries from entry (r - low_r) * ncol) and one element block of
//   nrow * ncol * ndep elements; t[r][c][d] is block element
//   ((r - low_r) * ncol + (c - low_c)) * ndep + (d - low_d).
// - Views (submatrix, convert_matrix) own only a row table of pointers into
//   storage that belongs to someone else. A view is valid only while that
//   storage lives; releasing a view never touches it.
//
// Each release takes the bounds of its allocation, in the same order, and
// reads only the low bounds, which must be the ones the allocation received;
// the high bounds are accepted and ignored.
//
// Byte arrays (cvector, c3tensor) hold unsigned char: they carry raw 8-bit
// data such as pixel or colour channel values, 0..255, and unsigned bytes
// never turn negative when widened.
//
// Nothing in the plug-in calls this family, and the module does not export it.
#ifndef CHROMIRA_NUMERIC_ARRAYS_H
#define CHROMIRA_NUMERIC_ARRAYS_H

#include <stdint.h>

namespace numeric {

// ---- Vectors: handle to high - low + 1 elements ---------------------------

// float elements. Failure: "allocation failure in vector()".
float* vector(int32_t low, int32_t high);
// int (32-bit) elements. Failure: "allocation failure in ivector()".
int* ivector(int32_t low, int32_t high);
// Byte elements. Failure: "allocation failure in cvector()".
unsigned char* cvector(int32_t low, int32_t high);
// 32-bit integer elements on every platform. Failure: "allocation failure in lvector()".
int32_t* lvector(int32_t low, int32_t high);
// double elements. Failure: "allocation failure in dvector()".
double* dvector(int32_t low, int32_t high);

// ---- Matrices: row-table handle over one contiguous row-major block -------
// Arguments: row low, row high, column low, column high. Failures, for all
// three: "allocation failure 1 in matrix()" (row table) and
// "allocation failure 2 in matrix()" (element block).

float** matrix(int32_t rowLow, int32_t rowHigh, int32_t colLow, int32_t colHigh);
double** dmatrix(int32_t rowLow, int32_t rowHigh, int32_t colLow, int32_t colHigh);
int** imatrix(int32_t rowLow, int32_t rowHigh, int32_t colLow, int32_t colHigh);

// ---- Matrix views: row table into storage owned by the caller -------------

// A view of rows oldRowLow..oldRowHigh of the matrix handle `source`, indexed
// from newRowLow and newColLow: view[newRowLow][newColLow] is
// source[oldRowLow][oldColLow]. oldColHigh is accepted and ignored. Nothing is
// copied; a write through the view changes the source.
// Failure: "allocation failure in submatrix()".
float** submatrix(float** source, int32_t oldRowLow, int32_t oldRowHigh, int32_t oldColLow, int32_t oldColHigh,
    int32_t newRowLow, int32_t newColLow);
// A matrix view of the contiguous row-major block of floats that begins at
// `first`: view[rowLow][colLow] is first[0], and each row follows the last
// element of the row before. Failure: "allocation failure in convert_matrix()".
float** convert_matrix(float* first, int32_t rowLow, int32_t rowHigh, int32_t colLow, int32_t colHigh);

// ---- Three-dimensional arrays: row-table handle ---------------------------
// Arguments: row low, row high, column low, column high, depth low, depth
// high. Failures: "allocation failure 1 in f3tensor()" (row table),
// "... 2 ..." (plane table), "... 3 ..." (element block); c3tensor reports
// the same with "c3tensor()".

float*** f3tensor(int32_t rowLow, int32_t rowHigh, int32_t colLow, int32_t colHigh, int32_t depLow, int32_t depHigh);
unsigned char*** c3tensor(
    int32_t rowLow, int32_t rowHigh, int32_t colLow, int32_t colHigh, int32_t depLow, int32_t depHigh);

// ---- Releases: the handle and the bounds of its allocation ----------------

// Give back the storage at handle + low.
void release_vector(float* v, int32_t low, int32_t high);
void release_ivector(int* v, int32_t low, int32_t high);
void release_cvector(unsigned char* v, int32_t low, int32_t high);
void release_lvector(int32_t* v, int32_t low, int32_t high);
void release_dvector(double* v, int32_t low, int32_t high);

// Give back the element block first, then the row table.
void release_matrix(float** m, int32_t rowLow, int32_t rowHigh, int32_t colLow, int32_t colHigh);
void release_dmatrix(double** m, int32_t rowLow, int32_t rowHigh, int32_t colLow, int32_t colHigh);
void release_imatrix(int** m, int32_t rowLow, int32_t rowHigh, int32_t colLow, int32_t colHigh);

// Give back only the view's row table, with the view's own bounds; the
// storage it shows is left alone.
void release_submatrix(float** view, int32_t rowLow, int32_t rowHigh, int32_t colLow, int32_t colHigh);
void release_convert_matrix(float** view, int32_t rowLow, int32_t rowHigh, int32_t colLow, int32_t colHigh);

// Give back the element block, then the plane table, then the row table.
void release_f3tensor(
    float*** t, int32_t rowLow, int32_t rowHigh, int32_t colLow, int32_t colHigh, int32_t depLow, int32_t depHigh);
void release_c3tensor(unsigned char*** t, int32_t rowLow, int32_t rowHigh, int32_t colLow, int32_t colHigh,
    int32_t depLow, int32_t depHigh);

// ---- Fatal error report ---------------------------------------------------

// Writes "Numeric array run-time error...", the message and
// "...now exiting to system..." as three lines to stderr, then ends the
// process through exit(1), so exit handlers run and open streams are
// flushed. Inside the host this ends the host's whole process.
[[noreturn]] void numeric_error(const char* message);

} // namespace numeric

#endif // CHROMIRA_NUMERIC_ARRAYS_H
