// Writer for user message bodies: a bit cursor over a caller's buffer, each value written least
// significant bit first, so that values written at byte boundaries read as little-endian bytes.
#pragma once

#include "platform.h"

// The bytes that hold this many bits.
inline int BitByte(int bits) { return (bits + 7) >> 3; }

class bf_write {
  public:
    bf_write();
    bf_write(void *pData, int nBytes, int nMaxBits = -1);
    bf_write(const char *pDebugName, void *pData, int nBytes, int nMaxBits = -1);

    void StartWriting(void *pData, int nBytes, int iStartBit = 0, int nMaxBits = -1);
    void Reset();

    void WriteOneBit(int nValue);
    // The low numbits bits of data.
    void WriteUBitLong(unsigned int data, int numbits, bool bCheckRange = true);
    // The low numbits - 1 bits of data, then whether it is negative.
    void WriteSBitLong(int data, int numbits);
    bool WriteBits(const void *pIn, int nBits);

    void WriteChar(int val);
    void WriteByte(int val);
    void WriteShort(int val);
    void WriteWord(int val);
    void WriteLong(long val);
    void WriteFloat(float val);
    bool WriteBytes(const void *pBuf, int nBytes);
    // The text and its terminating zero.
    bool WriteString(const char *pStr);

    int GetNumBytesWritten() { return BitByte(m_iCurBit); }
    int GetNumBitsWritten() { return m_iCurBit; }
    int GetMaxNumBits() { return m_nDataBits; }
    int GetNumBitsLeft() { return m_nDataBits - m_iCurBit; }
    int GetNumBytesLeft() { return GetNumBitsLeft() >> 3; }
    unsigned char *GetData() { return m_pData; }

    // Set by a write that did not fit; such a write leaves nothing, a later one that fits is made.
    bool IsOverflowed() const { return m_bOverflow; }

  public:
    unsigned char *m_pData;
    int m_nDataBytes;
    int m_nDataBits;
    int m_iCurBit;

  private:
    bool m_bOverflow;
    bool m_bAssertOnOverflow;
    const char *m_pDebugName;
};
