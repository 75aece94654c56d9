// A resource library for the odd-library tests: a few texts of the table and
// long texts for the narrow reads.
#include "platform/win/Export.h"

#define HAN10 L"汉字汉字汉字汉字汉字"
#define HAN50 HAN10 HAN10 HAN10 HAN10 HAN10
#define FACE10 L"😀😀😀😀😀😀😀😀😀😀"

extern "C" MAIL_EXPORT const wchar_t* BrannockResourceString(unsigned id)
{
    switch (id) {
    case 10308:
        return L"提示";
    case 10070:
        return L"收件箱";
    case 10015:
        return L"发件人";
    case 10022:
        return L"成功";
    case 90001: // 1 + 3 * 150 bytes
        return L"a" HAN50 HAN50 HAN50;
    case 90002: // 2 + 3 * 150 bytes
        return L"ab" HAN50 HAN50 HAN50;
    case 90003: // 3 + 4 * 70 bytes
        return L"abc" FACE10 FACE10 FACE10 FACE10 FACE10 FACE10 FACE10;
    case 90004:
        return L"短文本";
    default:
        return nullptr;
    }
}
