// The root of the MFC-style classes: CObject, run-time class information, positions
// for the collections and the exception classes with the TRY/CATCH macros.
#pragma once

#include <cstddef>
#include <new>

#include "kernel/types.h"

#ifndef AFXAPI
#define AFXAPI
#define PASCAL
#define afx_msg
#define AFX_INLINE inline
#define AFX_CDECL
#endif

#ifndef ASSERT
// Checks are for the debugger only, as in a release build.
#define ASSERT(f) ((void)0)
#define VERIFY(f) ((void)(f))
#define ASSERT_VALID(p) ((void)0)
#define TRACE(...) ((void)0)
#define TRACE0(s) ((void)0)
#define TRACE1(s, a) ((void)0)
#define TRACE2(s, a, b) ((void)0)
#define DEBUG_NEW new
#endif
#ifndef UNUSED_ALWAYS
#define UNUSED_ALWAYS(x) ((void)(x))
#define UNUSED(x) ((void)(x))
#endif

// An opaque iterator of the list and map classes.
struct __POSITION {};
using POSITION = __POSITION*;
#define BEFORE_START_POSITION (reinterpret_cast<POSITION>(static_cast<LONG_PTR>(-1)))

class CObject;

struct CRuntimeClass {
  LPCSTR m_lpszClassName;
  int m_nObjectSize;
  UINT m_wSchema;
  CObject* (*m_pfnCreateObject)();
  CRuntimeClass* (*m_pfnGetBaseClass)();

  // nullptr for a class that is not dynamically creatable (and on failure).
  CObject* CreateObject();
  BOOL IsDerivedFrom(const CRuntimeClass* base) const;
  // A class that registered itself with IMPLEMENT_DYN*, by name.
  static CRuntimeClass* FromName(LPCSTR className);
  static CObject* CreateObject(LPCSTR className);
};

// The module string, dialog and bitmap resources are looked up in: the program (NULL)
// unless the program sets a resource-only library.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);
HINSTANCE AfxGetInstanceHandle();

namespace plat::mfc {
// Registers a class for CRuntimeClass::FromName; returns the class.
CRuntimeClass* RegisterRuntimeClass(CRuntimeClass* rc);
}  // namespace plat::mfc

#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())

#define DECLARE_DYNAMIC(class_name)          \
 public:                                     \
  static CRuntimeClass* GetThisClass();      \
  CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

#define DECLARE_SERIAL(class_name) DECLARE_DYNCREATE(class_name)

#define NAV_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, schema, create)                      \
  CRuntimeClass* class_name::GetThisClass() {                                                        \
    static CRuntimeClass rc = {#class_name, static_cast<int>(sizeof(class_name)), schema, create,     \
                               &base_class_name::GetThisClass};                                      \
    static CRuntimeClass* registered = plat::mfc::RegisterRuntimeClass(&rc);                         \
    return registered;                                                                               \
  }                                                                                                  \
  CRuntimeClass* class_name::GetRuntimeClass() const { return class_name::GetThisClass(); }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
  NAV_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                          \
  CObject* class_name::CreateObject() { return new class_name; }                  \
  NAV_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, &class_name::CreateObject)

#define IMPLEMENT_SERIAL(class_name, base_class_name, schema)                     \
  CObject* class_name::CreateObject() { return new class_name; }                  \
  NAV_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, schema, &class_name::CreateObject)

#define DYNAMIC_DOWNCAST(class_name, object) (dynamic_cast<class_name*>(object))
#define STATIC_DOWNCAST(class_name, object) (static_cast<class_name*>(object))

class CObject {
 public:
  virtual ~CObject() = default;
  static CRuntimeClass* GetThisClass();
  virtual CRuntimeClass* GetRuntimeClass() const;
  BOOL IsKindOf(const CRuntimeClass* rc) const;
  virtual void AssertValid() const {}
  BOOL IsSerializable() const { return GetRuntimeClass()->m_wSchema != 0xFFFF; }

 protected:
  CObject() = default;
  // Objects are not copied, as in MFC; classes that need copying define their own.
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};

using PUINT = UINT*;

// ---- Exceptions ------------------------------------------------------------------------
// MFC throws exceptions by pointer, allocated on the heap; the CATCH macros delete the
// exception at END_CATCH unless THROW_LAST passed it on.
class CException : public CObject {
  DECLARE_DYNAMIC(CException)
 public:
  explicit CException(BOOL autoDelete = TRUE) : m_bAutoDelete(autoDelete) {}
  // Frees a heap exception; does nothing for one that is not auto-deleted.
  void Delete();
  virtual BOOL GetErrorMessage(LPTSTR error, UINT maxError, PUINT helpContext = nullptr) const;
  virtual int ReportError(UINT type = 0x30 /*MB_ICONEXCLAMATION*/, UINT messageId = 0) const;

  BOOL m_bAutoDelete;
};
class CMemoryException : public CException {
  DECLARE_DYNAMIC(CMemoryException)
 public:
  BOOL GetErrorMessage(LPTSTR error, UINT maxError, PUINT helpContext = nullptr) const override;
};
class CResourceException : public CException {
  DECLARE_DYNAMIC(CResourceException)
 public:
  BOOL GetErrorMessage(LPTSTR error, UINT maxError, PUINT helpContext = nullptr) const override;
};
class CNotSupportedException : public CException {
  DECLARE_DYNAMIC(CNotSupportedException)
 public:
  BOOL GetErrorMessage(LPTSTR error, UINT maxError, PUINT helpContext = nullptr) const override;
};
class CUserException : public CException {
  DECLARE_DYNAMIC(CUserException)
};
class CInvalidArgException : public CException {
  DECLARE_DYNAMIC(CInvalidArgException)
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowResourceException();
[[noreturn]] void AfxThrowNotSupportedException();
[[noreturn]] void AfxThrowUserException();
[[noreturn]] void AfxThrowInvalidArgException();

// Owns the exception being handled by a CATCH block.
struct AFX_EXCEPTION_LINK {
  CException* m_pException = nullptr;
  AFX_EXCEPTION_LINK() = default;
  AFX_EXCEPTION_LINK(const AFX_EXCEPTION_LINK&) = delete;
  AFX_EXCEPTION_LINK& operator=(const AFX_EXCEPTION_LINK&) = delete;
  ~AFX_EXCEPTION_LINK() {
    if (m_pException) m_pException->Delete();
  }
};

#define TRY                            \
  {                                    \
    AFX_EXCEPTION_LINK _afxExceptionLink; \
    try {
#define CATCH(class_name, e)  \
  }                           \
  catch (class_name * e) {    \
    _afxExceptionLink.m_pException = e;
#define AND_CATCH(class_name, e) \
  }                              \
  catch (class_name * e) {       \
    _afxExceptionLink.m_pException = e;
#define END_CATCH \
  }               \
  }
#define CATCH_ALL(e) CATCH(CException, e)
#define AND_CATCH_ALL(e) AND_CATCH(CException, e)
#define END_CATCH_ALL END_CATCH
#define END_TRY END_CATCH
#define THROW(e) throw e
#define THROW_LAST()                          \
  do {                                        \
    _afxExceptionLink.m_pException = nullptr; \
    throw;                                    \
  } while (0)
