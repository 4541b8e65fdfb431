// Writer for user message bodies. Values are written byte-aligned, little endian.
#pragma once

#include "platform.h"

class bf_write {
  public:
    bf_write();
    bf_write(void *data, int bytes);

    void StartWriting(void *data, int bytes);
    void WriteByte(int value);
    void WriteChar(int value);
    void WriteShort(int value);
    void WriteWord(int value);
    void WriteLong(long value);
    void WriteFloat(float value);
    void WriteString(const char *text); // the text and a terminating zero byte
    void WriteBytes(const void *data, int bytes);

    int GetNumBytesWritten() const { return m_cur; }
    int GetMaxNumBytes() const { return m_max; }
    const unsigned char *GetData() const { return m_data; }
    // Set once a write did not fit; the writes after it are dropped.
    bool IsOverflowed() const { return m_overflow; }

  private:
    unsigned char *m_data;
    int m_max;
    int m_cur;
    bool m_overflow;
};
