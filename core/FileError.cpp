/*
 * Turns an errno into text: a Chinese phrase for common numbers, then the system's message in
 * full-width parentheses. FileError keeps that text as its what() and passes the same errno on as
 * a generic error_code.
 */
#include "FileError.h"

#include <cerrno>
#include <system_error>

namespace lumaquill {

std::string describeErrorNumber(int errorNumber)
{
    const std::string system = std::generic_category().message(errorNumber);
    const char* own = nullptr;
    switch (errorNumber) {
    case ENOSPC:
        own = "磁盘空间已满";
        break;
    case EDQUOT:
        own = "超出磁盘配额";
        break;
    case EACCES:
    case EPERM:
        own = "没有权限";
        break;
    case EROFS:
        own = "文件系统只读";
        break;
    case ENOENT:
        own = "文件或文件夹不存在";
        break;
    case EIO:
        own = "读写设备出错";
        break;
    default:
        // Any other number gets the system's message alone.
        return system;
    }
    return std::string(own) + "（" + system + "）";
}

// The text reads "failure path：reason", such as "无法写入文件 a.png：磁盘空间已满（No space left on device）".
FileError::FileError(const char* failure, const std::filesystem::path& path, int errorNumber)
    : std::filesystem::filesystem_error(failure, path,
                                        std::error_code(errorNumber, std::generic_category())),
      text(std::string(failure) + " " + path.string() + "：" + describeErrorNumber(errorNumber))
{
}

} // namespace lumaquill
