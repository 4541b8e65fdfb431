/*
 * Packs numbers, raw bits and text into a buffer the caller owns, at a bit cursor that moves on
 * with what is written. The typed writes come down to WriteUBitLong and WriteOneBit, which check
 * the room before put_bit, itself unchecked, touches the buffer. A write without room raises a
 * flag that stays up until StartWriting or Reset.
 */
#include "bitbuf.h"

#include <cstring>

// The capacity of -1 makes a write overflow until StartWriting supplies a buffer, so the null
// pointer is not reached.
bf_write::bf_write()
    : m_pData(nullptr), m_nDataBytes(0), m_nDataBits(-1), m_iCurBit(0), m_bOverflow(false),
      m_bAssertOnOverflow(true), m_pDebugName(nullptr) {}

bf_write::bf_write(void *pData, int nBytes, int nMaxBits) : m_bAssertOnOverflow(true), m_pDebugName(nullptr) {
    StartWriting(pData, nBytes, 0, nMaxBits);
}

bf_write::bf_write(const char *pDebugName, void *pData, int nBytes, int nMaxBits)
    : m_bAssertOnOverflow(true), m_pDebugName(pDebugName) {
    StartWriting(pData, nBytes, 0, nMaxBits);
}

void bf_write::StartWriting(void *pData, int nBytes, int iStartBit, int nMaxBits) {
    m_pData = static_cast<unsigned char *>(pData);
    m_nDataBytes = nBytes;
    m_nDataBits = nMaxBits == -1 ? nBytes << 3 : nMaxBits;
    m_iCurBit = iStartBit;
    m_bOverflow = false;
}

void bf_write::Reset() {
    m_iCurBit = 0;
    m_bOverflow = false;
}

// Clears as well as sets, so the buffer need not be zeroed first. Bit 11 is mask 8 in byte 1.
static void put_bit(unsigned char *data, int bit, bool on) {
    unsigned char mask = (unsigned char)(1u << (bit & 7));
    if (on)
        data[bit >> 3] |= mask;
    else
        data[bit >> 3] &= (unsigned char)~mask;
}

void bf_write::WriteOneBit(int nValue) {
    // Unlike the wider writes, a single bit is never written once the buffer has overflowed.
    if (m_iCurBit + 1 > m_nDataBits)
        m_bOverflow = true;
    if (m_bOverflow)
        return;
    put_bit(m_pData, m_iCurBit++, nValue != 0);
}

void bf_write::WriteUBitLong(unsigned int data, int numbits, bool) {
    if (m_iCurBit + numbits > m_nDataBits) {
        // A value that does not fit ends the buffer.
        m_iCurBit = m_nDataBits;
        m_bOverflow = true;
        return;
    }
    for (int bit = 0; bit < numbits; ++bit)
        put_bit(m_pData, m_iCurBit++, (data >> bit) & 1u);
}

void bf_write::WriteSBitLong(int data, int numbits) {
    // For -3 in 8 bits, the low seven bits 1111101 and then a sign bit of 1 give 0xFD, the two's
    // complement byte.
    WriteUBitLong((unsigned int)data, numbits - 1);
    WriteOneBit(data < 0);
}

bool bf_write::WriteBits(const void *pIn, int nBits) {
    // Checked for the whole block, so none of it is written without room. The cursor stays put
    // here, where WriteUBitLong moves it to the end.
    if (m_iCurBit + nBits > m_nDataBits) {
        m_bOverflow = true;
        return false;
    }
    const unsigned char *in = static_cast<const unsigned char *>(pIn);
    for (; nBits >= 8; nBits -= 8)
        WriteUBitLong(*in++, 8);
    if (nBits)
        WriteUBitLong(*in, nBits);
    // An overflow from an earlier write also gives false.
    return !IsOverflowed();
}

void bf_write::WriteChar(int val) { WriteSBitLong(val, 8); }

void bf_write::WriteByte(int val) { WriteUBitLong((unsigned int)val, 8); }

void bf_write::WriteShort(int val) { WriteSBitLong(val, 16); }

void bf_write::WriteWord(int val) { WriteUBitLong((unsigned int)val, 16); }

void bf_write::WriteLong(long val) { WriteSBitLong((int)val, 32); }

void bf_write::WriteFloat(float val) { WriteBits(&val, 32); }

bool bf_write::WriteBytes(const void *pBuf, int nBytes) { return WriteBits(pBuf, nBytes << 3); }

bool bf_write::WriteString(const char *pStr) {
    if (!pStr)
        pStr = "";
    do {
        WriteChar(*pStr);
    } while (*pStr++ != 0);
    return !IsOverflowed();
}
