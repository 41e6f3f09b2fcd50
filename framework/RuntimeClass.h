// Run-time class information: each class that declares itself dynamic gets a
// CRuntimeClass record naming it and its base, so IsKindOf can walk the chain.
#pragma once

#include <windows.h>

class CObject;

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    const CRuntimeClass* m_pBaseClass;

    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass* pClass) const;

    static const CRuntimeClass classCObject;

protected:
    CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                            \
public:                                                        \
    static const CRuntimeClass class##class_name;              \
    const CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                          \
    const CRuntimeClass class_name::class##class_name = {                       \
        #class_name, static_cast<int>(sizeof(class_name)),                      \
        RUNTIME_CLASS(base_class_name)};                                        \
    const CRuntimeClass* class_name::GetRuntimeClass() const                    \
    {                                                                           \
        return RUNTIME_CLASS(class_name);                                       \
    }
