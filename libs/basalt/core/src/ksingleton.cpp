// The mutex cell of the toolkit's singleton holders.
#include "SingletonDataHolder.h"

namespace ostra {
namespace Basalt {
BASALT_NS_BEGIN

SingletonDataHolderBase::SingletonDataHolderBase() : m_mutex(KTHR_MUTEX_NOT_CREATED) { kthr_MutexCreate(&m_mutex); }

SingletonDataHolderBase::~SingletonDataHolderBase() { kthr_MutexDestroy(&m_mutex); }

BASALT_NS_END
}  // namespace Basalt
}  // namespace ostra
