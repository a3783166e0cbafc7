// The plug-in's truth and real values: what `equal` and `equivalent` of
// its objects answer. Defined in this header, like Datumline's other value
// classes, so every shared object that reads them compiles the same
// classes. Both are immutable and may be read from several threads.
#ifndef BASICTYPESIMPL_TRUTHIMPL_H
#define BASICTYPESIMPL_TRUTHIMPL_H

#include <datumline/BasicTypes.h>

namespace basictypesimpl {

// A real number.
class DATUMLINE_VISIBLE RealImpl : public virtual iso::basictypes::primitive::numerics::Number,
                                   public virtual iso::basictypes::primitive::numerics::Real {
 public:
  explicit RealImpl(const double &value) : m_value(value) {}
  ~RealImpl() override {}

  // The value rounded to the nearest float.
  float floatValue() const override { return static_cast<float>(m_value); }
  double doubleValue() const override { return m_value; }

 private:
  const double m_value;
};

// A boolean kept as one byte, 1 for true and 0 for false.
class DATUMLINE_VISIBLE BooleanImpl : public virtual iso::basictypes::primitive::truth::Truth,
                                      public virtual iso::basictypes::primitive::truth::DiscreteTruth,
                                      public virtual iso::basictypes::primitive::truth::Boolean {
 public:
  explicit BooleanImpl(bool value) : m_value(value ? 1 : 0) {}
  ~BooleanImpl() override {}

  // A new real on every call: 1.0 for true, 0.0 for false.
  boost::shared_ptr<iso::basictypes::primitive::numerics::Real> getTruthValue() const override {
    return boost::shared_ptr<iso::basictypes::primitive::numerics::Real>(new RealImpl(m_value == 1 ? 1.0 : 0.0));
  }
  bool booleanValue() const override { return m_value == 1; }
  // The stored byte.
  char charValue() const override { return m_value; }

  // The answer of a comparison, as the interface callers hold.
  static boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> Make(bool value) {
    return boost::shared_ptr<iso::basictypes::primitive::truth::Boolean>(new BooleanImpl(value));
  }

 private:
  const char m_value;
};

}  // namespace basictypesimpl

#endif
