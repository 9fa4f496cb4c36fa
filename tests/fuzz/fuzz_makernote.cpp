// Feeds arbitrary bytes to the maker-note decoder as a value read from a
// file. Besides staying inside the buffer, every decoded record must encode
// to a value that decodes to a record of the same kind.
#include "measure/vxmakernote.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Most inputs would fail the kind tag; put it in front so that the
    // fuzzer spends its time on the body.
    const size_t tag = VxMakerNote::kTagSize;
    const bool tagged = size > 0 && (data[0] & 1);
    const size_t len = tagged ? size - 1 + tag : size;
    std::unique_ptr<char[]> value(new char[len ? len : 1]);
    if (tagged) {
        std::memcpy(value.get(), VxMakerNote::kKindTag, tag);
        std::memcpy(value.get() + tag, data + 1, size - 1);
    } else if (size) {
        std::memcpy(value.get(), data, size);
    }

    QVector<tagNoteRecord> records;
    double res = 0;
    if (!VxMakerNote::decode(value.get(), qint64(len), &records, &res))
        return 0;
    for (const tagNoteRecord& r : records)
        if (r.pts.isEmpty())
            __builtin_trap();

    const QByteArray again = VxMakerNote::encode(records, res);
    QVector<tagNoteRecord> back;
    double res2 = 0;
    if (!VxMakerNote::decode(again.constData(), again.size(), &back, &res2)
        || back.size() != records.size())
        __builtin_trap();
    for (int i = 0; i < back.size(); ++i)
        if (back[i].type != records[i].type)
            __builtin_trap();
    return 0;
}
