#pragma once

// Folders only this user can enter, for sockets that must not be reachable by anyone else.

#include <QString>

#include <optional>

namespace lumaquill::PrivateFolder {

// The folder at path when it is a real folder (not a link) owned by this user with no access
// for group or others; it is created with mode 0700 when missing (whatever the umask), and
// checked again after creation. nullopt otherwise: a folder
// someone else could have prepared is never used, nor are its permissions changed.
std::optional<QString> ensure(const QString& path);

// Why ensure() refuses path, in the user's words ("属于其他用户"); empty when it would not.
QString refusal(const QString& path);

// The folder of our own under /tmp, named after the user id, used without XDG_RUNTIME_DIR.
QString fallbackRuntimeFolder();

// XDG_RUNTIME_DIR when it is set and private; otherwise fallbackRuntimeFolder() made private.
// nullopt when neither is private.
std::optional<QString> runtimeFolder();

} // namespace lumaquill::PrivateFolder
