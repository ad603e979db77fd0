/*
 * Keeps a process-wide list of run-time class descriptions, filled as each class's GetThisClass
 * runs for the first time, and answers lookups by name, creation by name and base-class checks. A
 * mutex guards the list during registration and FromName. IsDerivedFrom takes no lock because it
 * follows each description's base-class function, not the list. The exception classes get their
 * descriptions from IMPLEMENT_DYNAMIC and fixed English messages from GetErrorMessage. The
 * AfxThrow functions throw them as heap pointers, which the caller's CATCH handling frees through
 * Delete.
 */
#include "mfc/afxbase.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "kernel/text.h"

// ---- Run-time classes ---------------------------------------------------------------------
namespace {
// Class descriptions are static data of the program, not device state: the list only
// names them, like MFC's module class list.
std::mutex& ClassListMutex() {
  // Function-local statics are built on first use, so the mutex and the list exist even when a
  // class registers during another translation unit's static initialisation.
  static std::mutex m;
  return m;
}
std::vector<CRuntimeClass*>& ClassList() {
  static std::vector<CRuntimeClass*> list;
  return list;
}
}  // namespace

// Duplicates are not checked. Each class registers only once because the call sits in the
// initialiser of a function-local static in its GetThisClass.
CRuntimeClass* plat::mfc::RegisterRuntimeClass(CRuntimeClass* rc) {
  std::lock_guard<std::mutex> lock(ClassListMutex());
  ClassList().push_back(rc);
  return rc;
}

CObject* CRuntimeClass::CreateObject() {
  // Classes from IMPLEMENT_DYNAMIC have no creator and land here.
  if (!m_pfnCreateObject) return nullptr;
  try {
    return m_pfnCreateObject();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  if (!base) return FALSE;
  // Walks the chain of base-class functions up to the root, whose function is null. For example,
  // CMemoryException visits CMemoryException, CException and CObject, then stops.
  for (const CRuntimeClass* c = this; c; c = c->m_pfnGetBaseClass ? c->m_pfnGetBaseClass() : nullptr)
    if (c == base) return TRUE;
  return FALSE;
}

// The search is linear, case-sensitive and returns the first match. It only sees classes whose
// GetThisClass has already run, so a class never named through RUNTIME_CLASS or GetRuntimeClass is
// not found.
CRuntimeClass* CRuntimeClass::FromName(LPCSTR className) {
  if (!className) return nullptr;
  std::lock_guard<std::mutex> lock(ClassListMutex());
  for (CRuntimeClass* rc : ClassList())
    if (std::strcmp(rc->m_lpszClassName, className) == 0) return rc;
  return nullptr;
}

CObject* CRuntimeClass::CreateObject(LPCSTR className) {
  CRuntimeClass* rc = FromName(className);
  return rc ? rc->CreateObject() : nullptr;
}

CRuntimeClass* CObject::GetThisClass() {
  // The root description has no creator and no base function, which ends every IsDerivedFrom walk.
  // Its schema 0xFFFF makes IsSerializable report FALSE.
  static CRuntimeClass rc = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr};
  static CRuntimeClass* registered = plat::mfc::RegisterRuntimeClass(&rc);
  return registered;
}
CRuntimeClass* CObject::GetRuntimeClass() const { return GetThisClass(); }
BOOL CObject::IsKindOf(const CRuntimeClass* rc) const { return GetRuntimeClass()->IsDerivedFrom(rc); }

// ---- Exceptions -----------------------------------------------------------------------------
IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CResourceException, CException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CException)
IMPLEMENT_DYNAMIC(CUserException, CException)
IMPLEMENT_DYNAMIC(CInvalidArgException, CException)

namespace {
// With _TRUNCATE the text is cut to maxError - 1 characters and the buffer stays terminated. A
// null or zero-length buffer reports FALSE.
BOOL CopyMessage(const char16_t* text, LPTSTR error, UINT maxError) {
  if (!error || maxError == 0) return FALSE;
  wcsncpy_s(error, maxError, text, _TRUNCATE);
  return TRUE;
}
}  // namespace

void CException::Delete() {
  // A non-auto-deleted exception is left to its owner; AFX_EXCEPTION_LINK relies on this when it
  // calls Delete at the end of a CATCH block.
  if (m_bAutoDelete) delete this;
}
// The base class has no message: it clears the caller's buffer and help context and reports FALSE.
BOOL CException::GetErrorMessage(LPTSTR error, UINT maxError, PUINT helpContext) const {
  if (helpContext) *helpContext = 0;
  if (error && maxError) error[0] = 0;
  return FALSE;
}
int CException::ReportError(UINT, UINT) const { return 0; }

BOOL CMemoryException::GetErrorMessage(LPTSTR error, UINT maxError, PUINT helpContext) const {
  if (helpContext) *helpContext = 0;
  return CopyMessage(u"Out of memory.", error, maxError);
}
BOOL CResourceException::GetErrorMessage(LPTSTR error, UINT maxError, PUINT helpContext) const {
  if (helpContext) *helpContext = 0;
  return CopyMessage(u"A required resource was unavailable.", error, maxError);
}
BOOL CNotSupportedException::GetErrorMessage(LPTSTR error, UINT maxError, PUINT helpContext) const {
  if (helpContext) *helpContext = 0;
  return CopyMessage(u"The request is not supported.", error, maxError);
}

// Throws a pointer, so a handler must catch CMemoryException* (or CException*) and release it with
// Delete.
void AfxThrowMemoryException() { throw new CMemoryException; }
void AfxThrowResourceException() { throw new CResourceException; }
void AfxThrowNotSupportedException() { throw new CNotSupportedException; }
void AfxThrowUserException() { throw new CUserException; }
void AfxThrowInvalidArgException() { throw new CInvalidArgException; }
