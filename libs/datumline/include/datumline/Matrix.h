// datumline::Matrix: a dense matrix of doubles stored row after row, the
// matrix class that hosts hand to the CRS plug-in for the rotation and the
// offset of a derived local CRS, and whose elements the plug-in reads
// directly.
#ifndef DATUMLINE_MATRIX_H
#define DATUMLINE_MATRIX_H

#include "Operations.h"

#include <datumline_export.h>

#include <vector>

namespace datumline {

class DATUMLINE_API Matrix : public virtual iso::referencing::operation::Matrix {
 public:
  // A rows x columns matrix of the given elements, row after row.
  // std::invalid_argument unless elements holds exactly rows x columns.
  Matrix(int rows, int columns, std::vector<double> elements);
  virtual ~Matrix();

  // A new matrix with a copy of the elements.
  boost::shared_ptr<iso::referencing::operation::Matrix> clone() const override;
  // The element at (row, column); std::out_of_range outside the matrix.
  double getElement(int row, int column) const override;
  int getNumColumns() const override;
  int getNumRows() const override;

  // The elements, row after row.
  const std::vector<double> &elements() const { return m_elements; }

 private:
  size_t index(int row, int column) const;

  int m_rows;
  int m_columns;
  std::vector<double> m_elements;
};

}  // namespace datumline

#endif
