#include "commands/middleware_values.h"

#include <algorithm>

namespace cp {

namespace {

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

bool isHex(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
}

// The length of the UTF-8 sequence a lead byte opens; 0 for a byte that opens none.
int sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xc2 && lead <= 0xdf)
        return 2;
    if (lead >= 0xe0 && lead <= 0xef)
        return 3;
    if (lead >= 0xf0 && lead <= 0xf4)
        return 4;
    return 0;
}

} // namespace

std::optional<QByteArray> middlewareText(const QString& text, int maxBytes)
{
    QByteArray bytes = text.toUtf8();
    for (char c : bytes) {
        if (isControl(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    if (bytes.size() > maxBytes) {
        // Back to the start of the character the cut falls into.
        int cut = std::max(maxBytes, 0);
        while (cut > 0 && (static_cast<unsigned char>(bytes.at(cut)) & 0xc0) == 0x80)
            --cut;
        bytes.truncate(cut);
    }
    return bytes;
}

bool middlewareTextFits(const QByteArray& bytes, int maxBytes)
{
    if (bytes.size() > maxBytes)
        return false;
    for (int i = 0; i < bytes.size();) {
        const unsigned char lead = static_cast<unsigned char>(bytes.at(i));
        const int length = sequenceLength(lead);
        if (length == 0 || isControl(lead) || i + length > bytes.size())
            return false;
        for (int k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes.at(i + k)) & 0xc0) != 0x80)
                return false;
        }
        i += length;
    }
    // Overlong forms, surrogates and the like are what the decoder refuses.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

bool isBtAddress(const QString& address)
{
    return address.size() == 12 && std::all_of(address.begin(), address.end(), isHex);
}

std::optional<QByteArray> bluetoothIds(const QString& address)
{
    if (!isBtAddress(address))
        return std::nullopt;
    QByteArray ids;
    for (int pos = 0; pos < 12; pos += 2) {
        if (pos)
            ids += ':';
        ids += address.mid(pos, 2).toLatin1();
    }
    return ids;
}

bool bluetoothIdsFit(const QByteArray& ids)
{
    if (ids.size() != 17)
        return false;
    QString address;
    for (int i = 0; i < ids.size(); ++i) {
        if (i % 3 == 2) {
            if (ids.at(i) != ':')
                return false;
        } else {
            address += QLatin1Char(ids.at(i));
        }
    }
    return isBtAddress(address);
}

bool videoSideFits(int side)
{
    return side >= kMinVideoSide && side <= kMaxVideoSide;
}

int videoSide(int side)
{
    return videoSideFits(side) ? side : kDefaultVideoSide;
}

} // namespace cp
