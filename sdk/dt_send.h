// Server classes and their send tables: where the game keeps each networked property of an entity.
#pragma once

class SendTable;

enum SendPropType {
    DPT_Int = 0,
    DPT_Float,
    DPT_Vector,
    DPT_String,
    DPT_Array,
    DPT_DataTable
};

class SendProp {
  public:
    SendPropType m_Type;
    const char *m_pVarName;
    int m_Offset;             // byte offset within the object the table describes
    SendTable *m_pDataTable;  // for DPT_DataTable: the sub-table

    const char *GetName() const { return m_pVarName; }
    int GetOffset() const { return m_Offset; }
    SendPropType GetType() const { return m_Type; }
    SendTable *GetDataTable() const { return m_pDataTable; }
};

class SendTable {
  public:
    SendProp *m_pProps;
    int m_nProps;
    const char *m_pNetTableName;

    int GetNumProps() const { return m_nProps; }
    SendProp *GetProp(int i) { return &m_pProps[i]; }
    const char *GetName() const { return m_pNetTableName; }
};

class ServerClass {
  public:
    const char *m_pNetworkName;
    SendTable *m_pTable;
    ServerClass *m_pNext;
    int m_ClassID;

    const char *GetName() const { return m_pNetworkName; }
};
