/*
 * Keeps a matrix of doubles row by row in one vector, with rows and columns counted from 0. The
 * constructor ensures that the vector holds exactly rows x columns elements, so a checked row and
 * column lead to an existing element. In a 3 x 4 matrix, row 1 and column 2 give position 1 * 4 +
 * 2 = 6.
 */
#include <datumline/Matrix.h>

#include <stdexcept>

namespace datumline {

Matrix::Matrix(int rows, int columns, std::vector<double> elements)
    : m_rows(rows), m_columns(columns), m_elements(std::move(elements)) {
  // Has to come before the count test: cast to size_t, -1 times -1 wraps to 1 and would match a
  // single element.
  if (rows < 0 || columns < 0) throw std::invalid_argument("Matrix: negative size");
  if (m_elements.size() != static_cast<size_t>(rows) * static_cast<size_t>(columns)) {
    throw std::invalid_argument("Matrix: element count does not match rows x columns");
  }
}

Matrix::~Matrix() {}

boost::shared_ptr<iso::referencing::operation::Matrix> Matrix::clone() const {
  return boost::shared_ptr<iso::referencing::operation::Matrix>(new Matrix(m_rows, m_columns, m_elements));
}

size_t Matrix::index(int row, int column) const {
  // The column needs its own test: in a 3 x 4 matrix, row 0 and column 4 would otherwise read row
  // 1, column 0.
  if (row < 0 || row >= m_rows || column < 0 || column >= m_columns) {
    throw std::out_of_range("Matrix: element outside the matrix");
  }
  return static_cast<size_t>(row) * static_cast<size_t>(m_columns) + static_cast<size_t>(column);
}

double Matrix::getElement(int row, int column) const { return m_elements[index(row, column)]; }

int Matrix::getNumColumns() const { return m_columns; }

int Matrix::getNumRows() const { return m_rows; }

}  // namespace datumline
