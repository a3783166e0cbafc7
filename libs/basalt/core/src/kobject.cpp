/*
 * Gives objects a type, a title and shared private data, and lets a subject broadcast to
 * observers. The subject keeps plain pointers in attach order and does not own them; the
 * observer's destructor does not detach it, so that must be done before it dies.
 */
#include "kobject.h"

namespace ostra {
namespace common {
BASALT_NS_BEGIN

IObject::~IObject() = default;

const char16_t *IObject::GetDragFormat() { return u"ZmlDragObject"; }

ObjectBase::ObjectBase() = default;
ObjectBase::ObjectBase(const std::u16string &type) : m_type(ktxt::DefaultWideToUTF16LE(type)) {}
ObjectBase::~ObjectBase() = default;

std::u16string ObjectBase::GetObjectTypeW() const { return m_type; }
std::u16string ObjectBase::GetObjectTitleW() const { return m_title; }
std::shared_ptr<void> ObjectBase::GetPrivateData() const { return m_privateData; }
void ObjectBase::SetObjectType(const std::u16string &type) { m_type = type; }
void ObjectBase::SetObjectTitle(const std::u16string &title) { m_title = title; }
void ObjectBase::SetPrivateData(std::shared_ptr<void> data) { m_privateData = std::move(data); }

BASALT_NS_END
}  // namespace common
}  // namespace ostra

BASALT_NS_BEGIN

Subject::~Subject() {
  if (m_observers.empty()) return;
  const std::list<kObserver *> snapshot = m_observers;
  for (kObserver *o : snapshot) o->SubjectDeleted(this);
  m_observers.clear();
}

void Subject::AttachObserver(kObserver *observer) { m_observers.push_back(observer); }

// Removes every entry for the observer, so one call undoes repeated attachments.
void Subject::DetachObserver(kObserver *observer) { m_observers.remove(observer); }

void Subject::Notify(const Ktxt_TChar *text) {
  if (m_observers.empty()) return;
  // Iterating over a copy lets update() attach or detach without invalidating the loop; an
  // observer detached meanwhile is still called in this pass.
  const std::list<kObserver *> snapshot = m_observers;
  for (kObserver *o : snapshot) o->update(this, text);
}

kObserver::~kObserver() = default;

void kObserver::SubjectDeleted(Subject *) {}

BASALT_NS_END
