/*
 * Packs values into a caller's buffer, low byte first by shifting, so the result does not depend
 * on the host's byte order; each write ends in WriteBytes, which checks the room left.
 */
#include "bitbuf.h"

#include <cstring>

bf_write::bf_write() : m_data(nullptr), m_max(0), m_cur(0), m_overflow(false) {}

bf_write::bf_write(void *data, int bytes) {
    StartWriting(data, bytes);
}

void bf_write::StartWriting(void *data, int bytes) {
    m_data = static_cast<unsigned char *>(data);
    m_max = bytes;
    m_cur = 0;
    m_overflow = false;
}

void bf_write::WriteBytes(const void *data, int bytes) {
    // Subtracting keeps a huge count from overflowing the check. A write goes in whole or not at
    // all: with 3 bytes left, WriteLong stores nothing and sets the flag.
    if (m_overflow || bytes < 0 || bytes > m_max - m_cur) {
        m_overflow = true;
        return;
    }
    if (bytes > 0) {
        memcpy(m_data + m_cur, data, (size_t)bytes);
    }
    m_cur += bytes;
}

void bf_write::WriteByte(int value) {
    unsigned char b = (unsigned char)value;
    WriteBytes(&b, 1);
}

void bf_write::WriteChar(int value) {
    WriteByte(value);
}

void bf_write::WriteShort(int value) {
    unsigned char b[2] = {(unsigned char)value, (unsigned char)(value >> 8)};
    WriteBytes(b, 2);
}

void bf_write::WriteWord(int value) {
    WriteShort(value);
}

void bf_write::WriteLong(long value) {
    uint32_t v = (uint32_t)value;
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                          (unsigned char)(v >> 24)};
    WriteBytes(b, 4);
}

void bf_write::WriteFloat(float value) {
    uint32_t v;
    // Copies the bit pattern: 1.0f becomes 0x3F800000, sent as 00 00 80 3F.
    memcpy(&v, &value, sizeof v);
    WriteLong((long)v);
}

void bf_write::WriteString(const char *text) {
    if (!text) {
        text = "";
    }
    WriteBytes(text, (int)strlen(text) + 1);
}
