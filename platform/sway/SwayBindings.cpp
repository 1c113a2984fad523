/*
 * Reads the text of a sway config into the bindings of its default mode and the xkb names of its
 * keyboard map, then answers whether a given key combination is already taken. ConfigReader joins
 * continued lines and prefixes each line inside a block with the block's own words. It expands
 * $variables, then records a binding, reads an include from disk into the same reader, or keeps an
 * "input" keymap setting. parseConfig runs the reader from the config's folder. BoundKeys::resolve
 * compiles a keymap from the names and turns each binding into a keycode or keysym entry, which
 * binds then matches the way sway matches a press. swayModifiers and bindcodeNotation turn the
 * program's modifiers and a combination into sway's bits and text.
 */
#include "platform/sway/SwayBindings.h"

#include "core/Shortcut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <xkbcommon/xkbcommon.h>

#include <glob.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

namespace lumaquill::SwayBindings {

namespace {

// The top text is read at depth 0, and include refuses to go further once the depth reaches 8, so
// files nest at most eight levels below the config.
constexpr int maxIncludeDepth = 8;
// An include bigger than this is not a config.
constexpr qint64 maxIncludeSize = 4 * 1024 * 1024;
// Variables may hold variables, so a few lines of "set $a $a$a" would double a value each time;
// no real config comes near these bounds. A command longer once expanded is not read, and
// a variable set past the count stays unset.
constexpr qsizetype maxExpandedLength = 64 * 1024;
// Past this count define ignores new names, but names already known can still be set again.
constexpr std::size_t maxVariables = 1024;
// sway's blocks go two deep ("mode … { bindsym { … } }"); each level holds its whole prefix.
constexpr std::size_t maxBlockDepth = 16;

// Several names may share one bit. modifierBit returns the bit of the first name that matches.
struct ModifierName {
    const char* name;
    std::uint32_t bit;
};

// sway's names, matched without regard to case; the first name of each bit is the one sway
// reports in its events.
constexpr std::array modifierNames{
    ModifierName{"Shift", shiftBit},     ModifierName{"Lock", lockBit},
    ModifierName{"Control", controlBit}, ModifierName{"Ctrl", controlBit},
    ModifierName{"Mod1", mod1Bit},       ModifierName{"Alt", mod1Bit},
    ModifierName{"Mod2", mod2Bit},       ModifierName{"Mod3", mod3Bit},
    ModifierName{"Mod4", mod4Bit},       ModifierName{"Super", mod4Bit},
    ModifierName{"Mod5", mod5Bit},
};

// A linear search without regard to case: "ctrl" and "CONTROL" both give controlBit. A key name
// such as "a" or "F1" gives nullopt, which addBinding takes as the key.
std::optional<std::uint32_t> modifierBit(const QString& name)
{
    for (const ModifierName& modifier : modifierNames) {
        if (name.compare(QLatin1String(modifier.name), Qt::CaseInsensitive) == 0)
            return modifier.bit;
    }
    return std::nullopt;
}

// Strips one pair of matching outer quotes, double or single, so "'x'" gives x and "''" gives an
// empty string. A lone or mismatched quote is returned unchanged.
QString unquoted(QString word)
{
    if (word.size() >= 2 && (word.front() == u'"' || word.front() == u'\'') &&
        word.back() == word.front())
        return word.mid(1, word.size() - 2);
    return word;
}

// One reader serves a whole parse. include calls read on this same object, so variables set in one
// file are seen by the files it includes, and result gathers bindings from every file.
class ConfigReader {
public:
    ConfigBindings result;

    // directory: where the text's file lies, for its relative includes; empty when unknown.
    void read(const QString& text, int depth, const QString& directory)
    {
        // Each entry is the whole prefix of an open block, with the outer prefixes included. "mode
        // resize {" pushes "mode resize", and a "bindsym {" inside it pushes "mode resize
        // bindsym".
        std::vector<QString> blocks;
        // Blocks opened past maxBlockDepth, whose commands are not read.
        int unreadBlocks = 0;
        for (const QString& line : joinedLines(text)) {
            const QString trimmed = line.trimmed();
            if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
                continue;
            if (trimmed == QLatin1String("}")) {
                // Blocks that are not read were opened last, so a closing brace closes them first.
                // A stray "}" with nothing open is ignored.
                if (unreadBlocks > 0)
                    --unreadBlocks;
                else if (!blocks.empty())
                    blocks.pop_back();
                continue;
            }
            const bool opensBlock = trimmed.endsWith(u'{');
            // Once a block goes unread, every line inside it is skipped. Only nested openings are
            // counted, so the matching braces close them again.
            if (unreadBlocks > 0 || (opensBlock && blocks.size() >= maxBlockDepth)) {
                unreadBlocks += opensBlock ? 1 : 0;
                continue;
            }
            const QString command = blocks.empty() ? trimmed : blocks.back() + u' ' + trimmed;
            if (opensBlock) {
                // chopped drops the "{" and trimmed drops the space before it: "bindsym --release
                // {" leaves the prefix "bindsym --release".
                blocks.push_back(command.chopped(1).trimmed());
                continue;
            }
            // A raw command over the bound is dropped before expansion. substituted applies the
            // same bound to the expanded text.
            if (command.size() <= maxExpandedLength)
                handle(command, depth, directory);
        }
    }

private:
    std::vector<std::pair<QString, std::optional<QString>>> variables;

    // A line ending in a backslash is joined to the next line, with the backslash removed and no
    // separator added. A continuation left open at the end of the text is still kept as a line.
    static QStringList joinedLines(const QString& text)
    {
        QStringList lines;
        QString pending;
        for (const QString& line : text.split(u'\n')) {
            if (line.endsWith(u'\\')) {
                pending += line.chopped(1);
                continue;
            }
            lines << pending + line;
            pending.clear();
        }
        if (!pending.isEmpty())
            lines << pending;
        return lines;
    }

    // sway replaces the longest variable name first, so "$mod" never eats into "$modifier".
    // nullopt when the command would grow past maxExpandedLength, or uses a variable whose
    // value did: such a command cannot be read, like a binding of several keys.
    std::optional<QString> substituted(QString command) const
    {
        // define keeps variables sorted by name length, longest first, so this loop replaces the
        // longest names first.
        for (const auto& [name, value] : variables) {
            const qsizetype uses = command.count(name);
            if (uses == 0)
                continue;
            // The growth is checked before replacing. Example: a command of 100 characters with
            // three uses of "$m" (2 characters) set to a 10-character value would grow to 100 + 3
            // × 8 = 124.
            if (!value || command.size() + uses * (value->size() - name.size()) > maxExpandedLength)
                return std::nullopt;
            command.replace(name, *value);
        }
        return command;
    }

    void handle(const QString& rawCommand, int depth, const QString& directory)
    {
        static const QRegularExpression whitespace(QStringLiteral("\\s+"));
        // "set" is handled before any expansion, so the name stays literal while its value is
        // expanded with the variables known so far. A "set" whose second word lacks "$" is
        // ignored.
        if (rawCommand.startsWith(QLatin1String("set "))) {
            const QStringList words = rawCommand.split(whitespace, Qt::SkipEmptyParts);
            if (words.size() >= 2 && words[1].startsWith(u'$')) {
                define(words[1], substituted(rawCommand.section(whitespace, 2, -1,
                                                                QString::SectionSkipEmpty)));
            }
            return;
        }
        const std::optional<QString> expanded = substituted(rawCommand);
        if (!expanded)
            return;
        const QString& command = *expanded;
        const QStringList words = command.split(whitespace, Qt::SkipEmptyParts);
        if (words.isEmpty())
            return;
        // Only a command that starts with the word is taken. Inside a mode block the command
        // starts with "mode", so that mode's bindings never reach addBinding.
        if (words[0] == QLatin1String("bindsym") || words[0] == QLatin1String("bindcode"))
            addBinding(words);
        else if (words[0] == QLatin1String("include") && words.size() >= 2)
            include(command.section(whitespace, 1, -1, QString::SectionSkipEmpty), depth,
                    directory);
        else if (words[0] == QLatin1String("input") && words.size() >= 4)
            takeKeymapName(words);
    }

    // value: nullopt when it could not be read; a command using the variable then cannot be
    // read either.
    void define(const QString& name, const std::optional<QString>& value)
    {
        // Setting a known name replaces its value in place, so names never repeat. The sort runs
        // again after each change so that substituted's longest-first order holds, and stable_sort
        // keeps names of equal length in the order they were set.
        const auto known =
            std::find_if(variables.begin(), variables.end(),
                         [&](const auto& variable) { return variable.first == name; });
        if (known != variables.end())
            known->second = value;
        else if (variables.size() < maxVariables)
            variables.emplace_back(name, value);
        else
            return;
        std::stable_sort(variables.begin(), variables.end(), [](const auto& a, const auto& b) {
            return a.first.size() > b.first.size();
        });
    }

    void addBinding(const QStringList& words)
    {
        int index = 1;
        // Flags such as "--no-repeat" are skipped. The first other word is the combination, and at
        // least one word must follow it as the command.
        while (index < words.size() && words[index].startsWith(QLatin1String("--")))
            ++index;
        // A binding needs a command after its keys.
        if (index + 1 >= words.size())
            return;
        ConfigBinding binding;
        binding.byCode = words[0] == QLatin1String("bindcode");
        int keys = 0;
        // Example: "bindsym --no-repeat Mod4+Shift+q kill" gives mod4Bit|shiftBit with the key
        // "q". "Mod4+a+b" counts two keys and "Mod4" alone counts none, and neither is recorded.
        for (const QString& part : unquoted(words[index]).split(u'+', Qt::SkipEmptyParts)) {
            if (const auto bit = modifierBit(part)) {
                binding.modifiers |= *bit;
            } else {
                binding.key = part;
                ++keys;
            }
        }
        if (keys == 1)
            result.bindings.push_back(binding);
    }

    // "input * xkb_layout de" or "input type:keyboard xkb_layout de" set every keyboard's map.
    void takeKeymapName(const QStringList& words)
    {
        // Only settings for every keyboard count; "input" naming a single device is skipped. A
        // later line overwrites an earlier one, so the last setting wins.
        const QString device = unquoted(words[1]);
        if (device != QLatin1String("*") && device != QLatin1String("type:keyboard"))
            return;
        const QString value = unquoted(words[3]);
        if (words[2] == QLatin1String("xkb_rules"))
            result.keymap.rules = value;
        else if (words[2] == QLatin1String("xkb_model"))
            result.keymap.model = value;
        else if (words[2] == QLatin1String("xkb_layout"))
            result.keymap.layout = value;
        else if (words[2] == QLatin1String("xkb_variant"))
            result.keymap.variant = value;
        else if (words[2] == QLatin1String("xkb_options"))
            result.keymap.options = value;
    }

    // sway expands an include's path as the shell would: the environment's variables too.
    static QString withEnvironment(const QString& path)
    {
        // Takes both "$NAME" and "${NAME}"; only one of the two groups captures. An unset variable
        // expands to nothing, and the text between matches is copied unchanged.
        static const QRegularExpression variable(
            QStringLiteral("\\$(?:\\{([A-Za-z_][A-Za-z0-9_]*)\\}|([A-Za-z_][A-Za-z0-9_]*))"));
        QString expanded;
        qsizetype from = 0;
        for (auto match = variable.globalMatch(path); match.hasNext();) {
            const QRegularExpressionMatch found = match.next();
            const QString name =
                found.captured(1).isEmpty() ? found.captured(2) : found.captured(1);
            expanded += path.mid(from, found.capturedStart() - from) +
                        qEnvironmentVariable(name.toLocal8Bit().constData());
            from = found.capturedEnd();
        }
        return expanded + path.mid(from);
    }

    // A relative path is taken from the including file's folder.
    void include(const QString& pattern, int depth, const QString& directory)
    {
        if (depth >= maxIncludeDepth)
            return;
        QString path = withEnvironment(unquoted(pattern.trimmed()));
        // Only a leading "~/" is replaced by the home folder.
        if (path.startsWith(QLatin1String("~/")))
            path = QDir::homePath() + path.mid(1);
        if (!path.startsWith(u'/')) {
            // A relative path with no known folder has nothing to be resolved against, so it is
            // skipped.
            if (directory.isEmpty())
                return;
            path = directory + u'/' + path;
        }
        glob_t matches{};
        // glob expands wildcards, and a pattern that matches nothing reads nothing. Each match is
        // read one level deeper, with its own folder as the base for its relative includes. The
        // size is checked before the file is opened, and the read is capped at the same size.
        if (::glob(QFile::encodeName(path).constData(), 0, nullptr, &matches) == 0) {
            for (std::size_t index = 0; index < matches.gl_pathc; ++index) {
                const QString name = QFile::decodeName(matches.gl_pathv[index]);
                QFile file(name);
                if (file.size() <= maxIncludeSize && file.open(QIODevice::ReadOnly))
                    read(QString::fromUtf8(file.read(maxIncludeSize)), depth + 1,
                         QFileInfo(name).absolutePath());
            }
        }
        // Frees whatever glob allocated, whether or not it matched.
        globfree(&matches);
    }
};

// The keymap's masks are in its own modifier numbering; sway's bits are the real modifiers'.
constexpr std::array<std::pair<const char*, std::uint32_t>, 8> realModifiers{{
    {XKB_MOD_NAME_SHIFT, shiftBit},
    {XKB_MOD_NAME_CAPS, lockBit},
    {XKB_MOD_NAME_CTRL, controlBit},
    {XKB_MOD_NAME_ALT, mod1Bit},
    {XKB_MOD_NAME_NUM, mod2Bit},
    {"Mod3", mod3Bit},
    {XKB_MOD_NAME_LOGO, mod4Bit},
    {"Mod5", mod5Bit},
}};

// Turns a mask in the keymap's own modifier indices into sway's fixed bits by finding each real
// modifier's index by name. Example: if Control has index 2 and bit 2 of the mask is set,
// controlBit is added. A modifier the keymap lacks, or an index of 32 or more, is skipped.
std::uint32_t swayBits(xkb_keymap* keymap, xkb_mod_mask_t mask)
{
    std::uint32_t bits = 0;
    for (const auto& [name, bit] : realModifiers) {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
        if (index != XKB_MOD_INVALID && index < 32 && (mask & (1u << index)))
            bits |= bit;
    }
    return bits;
}

// The reverse of swayBits, used to give an xkb state the held modifiers.
xkb_mod_mask_t xkbMask(xkb_keymap* keymap, std::uint32_t bits)
{
    xkb_mod_mask_t mask = 0;
    for (const auto& [name, bit] : realModifiers) {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
        if (index != XKB_MOD_INVALID && index < 32 && (bits & bit))
            mask |= 1u << index;
    }
    return mask;
}

} // namespace

std::uint32_t swayModifiers(std::uint64_t shortcutModifiers)
{
    std::uint32_t bits = 0;
    if (shortcutModifiers & Shortcut::command)
        bits |= controlBit;
    if (shortcutModifiers & Shortcut::shift)
        bits |= shiftBit;
    if (shortcutModifiers & Shortcut::option)
        bits |= mod1Bit;
    if (shortcutModifiers & Shortcut::control)
        bits |= mod4Bit;
    return bits;
}

QString bindcodeNotation(const KeyCombination& combination)
{
    // A fixed order means a combination always yields the same text. Control|Shift with keycode 38
    // gives "Control+Shift+38".
    static constexpr std::array<std::pair<std::uint32_t, const char*>, 8> order{{
        {controlBit, "Control"},
        {mod1Bit, "Mod1"},
        {shiftBit, "Shift"},
        {mod4Bit, "Mod4"},
        {lockBit, "Lock"},
        {mod2Bit, "Mod2"},
        {mod3Bit, "Mod3"},
        {mod5Bit, "Mod5"},
    }};
    QString notation;
    for (const auto& [bit, name] : order) {
        if (combination.modifiers & bit)
            notation += QLatin1String(name) + u'+';
    }
    return notation + QString::number(combination.x11Keycode);
}

ConfigBindings parseConfig(const QString& configText, const QString& configFile)
{
    ConfigReader reader;
    // An empty file name leaves the folder empty, so relative includes are skipped.
    reader.read(configText, 0,
                configFile.isEmpty() ? QString() : QFileInfo(configFile).absolutePath());
    return std::move(reader.result);
}

std::optional<BoundKeys> BoundKeys::resolve(const ConfigBindings& config)
{
    const std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
        xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref);
    if (!context)
        return std::nullopt;
    // field returns pointers into these arrays, so they must stay alive until the keymap is
    // compiled. An empty field is passed as null so that xkbcommon takes its default.
    const QByteArray rules = config.keymap.rules.toUtf8();
    const QByteArray model = config.keymap.model.toUtf8();
    const QByteArray layout = config.keymap.layout.toUtf8();
    const QByteArray variant = config.keymap.variant.toUtf8();
    const QByteArray options = config.keymap.options.toUtf8();
    const auto field = [](const QByteArray& value) {
        return value.isEmpty() ? nullptr : value.constData();
    };
    const xkb_rule_names names{field(rules), field(model), field(layout), field(variant),
                               field(options)};
    BoundKeys bound;
    // Keeping the keymap in a shared_ptr with xkb_keymap_unref as its deleter lets copies of
    // BoundKeys share one keymap.
    bound.keymap.reset(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS),
        xkb_keymap_unref);
    if (!bound.keymap)
        return std::nullopt;

    for (const ConfigBinding& binding : config.bindings) {
        if (binding.byCode) {
            bool isNumber = false;
            // A bindcode key that is not a decimal number is dropped.
            const std::uint32_t keycode = binding.key.toUInt(&isNumber);
            if (isNumber)
                bound.byCode.push_back({keycode, binding.modifiers});
            continue;
        }
        // sway looks names up without regard to case, which prefers the small letter.
        const xkb_keysym_t keysym =
            xkb_keysym_from_name(binding.key.toUtf8().constData(), XKB_KEYSYM_CASE_INSENSITIVE);
        // A name xkbcommon does not know gives NoSymbol and is dropped.
        if (keysym != XKB_KEY_NoSymbol)
            bound.byKeysym.push_back({keysym, binding.modifiers});
    }
    return bound;
}

bool BoundKeys::bindsKeysym(const std::uint32_t* keysyms, int count, std::uint32_t modifiers) const
{
    // A binding matches only when its modifiers are exactly equal and its keysym is among those
    // given. A count of 0 matches nothing.
    return std::any_of(byKeysym.begin(), byKeysym.end(), [&](const KeysymBinding& binding) {
        return binding.modifiers == modifiers &&
               std::find(keysyms, keysyms + count, binding.keysym) != keysyms + count;
    });
}

bool BoundKeys::binds(const KeyCombination& combination) const
{
    if (std::find(byCode.begin(), byCode.end(), combination) != byCode.end())
        return true;
    // With no keysym bindings, the keymap need not be consulted.
    if (byKeysym.empty())
        return false;
    xkb_keymap* map = keymap.get();
    const xkb_keycode_t keycode = combination.x11Keycode;

    const xkb_keysym_t* raw = nullptr;
    // Layout 0 and level 0: the key's unshifted keysym in the first layout.
    const int rawCount = xkb_keymap_key_get_syms_by_level(map, keycode, 0, 0, &raw);
    if (bindsKeysym(raw, rawCount, combination.modifiers))
        return true;

    const std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(map),
                                                                       xkb_state_unref);
    if (!state)
        return false;
    // The held modifiers are set as depressed, with nothing latched or locked, in layout 0.
    xkb_state_update_mask(state.get(), xkbMask(map, combination.modifiers), 0, 0, 0, 0, 0);
    const xkb_keysym_t* translated = nullptr;
    const int translatedCount = xkb_state_key_get_syms(state.get(), keycode, &translated);
    // Example on a US map: Shift plus keycode 11 ("2") gives "at" and uses up Shift, so 0 is
    // compared and "bindsym at" matches Shift+2.
    const xkb_mod_mask_t consumed =
        xkb_state_key_get_consumed_mods2(state.get(), keycode, XKB_CONSUMED_MODE_XKB);
    return bindsKeysym(translated, translatedCount,
                       combination.modifiers & ~swayBits(map, consumed));
}

} // namespace lumaquill::SwayBindings
