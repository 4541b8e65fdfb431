// Server classes and their send tables: where the game keeps each networked property of an entity.
#pragma once

#include "engine_generation.h"

// Describes networked data as a tree: a SendTable points to an array of SendProp, and a prop of
// type DPT_DataTable points on to a further SendTable. A reader starts at a table, goes through
// its props by index, compares names and descends through GetDataTable. Each offset counts from
// the object its own table describes, so the offsets met on the way down are added up.
class CSendProxyRecipients;
class CSendTablePrecalc;
class DVariant;
class RecvProp;
class SendProp;
class SendTable;

typedef enum {
    DPT_Int = 0,
    DPT_Float,
    DPT_Vector,
#if HAVLOK_ENGINE_CSS
    // Shifts the values after it: DPT_String is 3 without this entry and 4 with it, DPT_DataTable
    // 5 or 6. Compare by name, never by number.
    DPT_VectorXY,
#endif
    DPT_String,
    DPT_Array,
    DPT_DataTable,
    DPT_NUMSendPropTypes
} SendPropType;

typedef void (*SendVarProxyFn)(const SendProp *prop, const void *struct_base, const void *data, DVariant *out,
                               int element, int object_id);
typedef void *(*SendTableProxyFn)(const SendProp *prop, const void *struct_base, const void *data,
                                  CSendProxyRecipients *recipients, int object_id);
typedef int (*ArrayLengthSendProxyFn)(const void *struct_base, int object_id);

// Objects built by the game library are read through this declaration, so the virtual destructor
// and the order and size of the fields must stay as they are.
class SendProp {
  public:
    SendProp() {}
    virtual ~SendProp() {}

    // With a sub-table prop at 100 and a prop at 8 inside that table, the value lies at 108.
    int GetOffset() const { return m_Offset; }
    void SetOffset(int offset) { m_Offset = offset; }
    SendTable *GetDataTable() const { return m_pDataTable; }
    void SetDataTable(SendTable *table) { m_pDataTable = table; }
    // Null for a default-constructed prop, so test it before comparing.
    const char *GetName() const { return m_pVarName; }
    SendPropType GetType() const { return m_Type; }

    RecvProp *m_pMatchingRecvProp = nullptr;
    SendPropType m_Type = DPT_Int;
    int m_nBits = 0;
    float m_fLowValue = 0.0f;
    float m_fHighValue = 0.0f;
    SendProp *m_pArrayProp = nullptr;
    ArrayLengthSendProxyFn m_ArrayLengthProxy = nullptr;
    int m_nElements = 1;
    int m_ElementStride = 0;
    union {
        // Shares its storage with the name below; one initialiser clears both, and a union allows
        // no second.
        char *m_pExcludeDTName = nullptr;
        char *m_pParentArrayPropName;
    };
#if HAVLOK_ENGINE_CSS
    // Moves m_pVarName and all later fields by one pointer.
    void *m_pUnknown = nullptr;
#endif
    char *m_pVarName = nullptr;
    float m_fHighLowMul = 0.0f;

  private:
    int m_Flags = 0;
    SendVarProxyFn m_ProxyFn = nullptr;
    SendTableProxyFn m_DataTableProxyFn = nullptr;
    SendTable *m_pDataTable = nullptr; // for DPT_DataTable: the sub-table
    int m_Offset = 0;                  // byte offset within the object the table describes
    const void *m_pExtraData = nullptr;
};

class SendTable {
  public:
#if HAVLOK_ENGINE_CSS
    // The flags are bit-fields here, which take no default member initialisers in C++17.
    SendTable()
        : m_bInitialized(false), m_bHasBeenWritten(false), m_bHasPropsEncodedAgainstCurrentTickCount(false) {}
    // Keeps the pointers without copying, so the props and the name must outlive the table.
    SendTable(SendProp *props, int count, const char *name)
        : m_pProps(props), m_nProps(count), m_pNetTableName(name), m_bInitialized(false),
          m_bHasBeenWritten(false), m_bHasPropsEncodedAgainstCurrentTickCount(false) {}
#else
    SendTable() {}
    SendTable(SendProp *props, int count, char *name)
        : m_pProps(props), m_nProps(count), m_pNetTableName(name) {}
#endif

    const char *GetName() const { return m_pNetTableName; }
    int GetNumProps() const { return m_nProps; }
    // Does no range check: i must lie between 0 and GetNumProps() - 1. The result points into the
    // table itself, so a change made through it changes the table.
    SendProp *GetProp(int i) { return &m_pProps[i]; }

    SendProp *m_pProps = nullptr;
    int m_nProps = 0;
#if HAVLOK_ENGINE_CSS
    const char *m_pNetTableName = nullptr;
#else
    char *m_pNetTableName = nullptr;
#endif
    CSendTablePrecalc *m_pPrecalc = nullptr;

  protected:
#if HAVLOK_ENGINE_CSS
    bool m_bInitialized : 1;
    bool m_bHasBeenWritten : 1;
    bool m_bHasPropsEncodedAgainstCurrentTickCount : 1;
#else
    bool m_bInitialized = false;
    bool m_bHasBeenWritten = false;
#endif
};
