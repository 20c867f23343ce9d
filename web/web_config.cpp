/*
 * Turns the YAML file named by --web-config into a WebConfig, or into one sentence saying why it
 * was refused. ReadWebConfig reads the bytes under a size limit, has YamlReader build a tree of
 * Nodes from libyaml's events, then walks that tree and checks its fields. The first fault ends
 * the reading: YamlReader leaves its text in error(), ScalarOf in *why, and Refused puts either
 * into the result. A key outside the known set is a fault too. The config is handed out only once
 * the whole tree has passed.
 */
#include "web/web_config.h"

#include "core/secret_file.h"

#include "web/password_check.h"

#include "core/regular_file.h"

#include <QDir>
#include <QFileInfo>

#include <yaml.h>

#include <memory>
#include <vector>

namespace {

// The file's YAML as a small tree: mappings and scalars only.
struct Node {
    // A value left out, as in "cert_file:", arrives from libyaml as an empty Scalar; there is no
    // separate kind for null.
    enum class Kind { Scalar, Mapping, Sequence };
    Kind kind = Kind::Scalar;
    QByteArray scalar;
    // A list rather than a map, so ReadWebConfig meets the parts in the file's order and reports
    // the first fault in it. That keys are unique is build()'s doing, not the type's. Stays empty
    // for a sequence.
    std::vector<std::pair<QByteArray, std::unique_ptr<Node>>> entries;   // a mapping's, in file order
    // Counted from 1, for the error texts; 0 only in the root that read() makes up for an empty
    // file.
    int line = 0;
};

// The refusal text in ReadWebConfig spells this limit out as 1 MiB, so the two have to change
// together.
constexpr qsizetype MaxFileBytes = 1024 * 1024;
// Mappings and sequences may open at depths 0 to 7; one at depth 8 is refused. build() calls
// itself once per level, so this is also what bounds its recursion on a file of nothing but
// opening brackets. The known fields need only two levels.
constexpr int MaxDepth = 8;

// One libyaml parser for one pass: read() uses up the events, so a reader serves a single call.
class YamlReader {
public:
    explicit YamlReader(const QByteArray& bytes)
    {
        yaml_parser_initialize(&parser_);
        // libyaml keeps this pointer and does not copy the text, so the bytes must outlive the
        // reader. ReadWebConfig holds them until it returns.
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                     static_cast<size_t>(bytes.size()));
    }
    ~YamlReader() { yaml_parser_delete(&parser_); }

    // The document's root, or nothing with error() set. An empty file is
    // an empty mapping.
    std::unique_ptr<Node> read()
    {
        yaml_event_t event;
        std::unique_ptr<Node> root;
        for (;;) {
            // An event that next() delivers has to be deleted exactly once: the markers are
            // deleted in this loop, the others by build().
            if (!next(event))
                return nullptr;
            const yaml_event_type_t type = event.type;
            if (type == YAML_STREAM_START_EVENT || type == YAML_DOCUMENT_START_EVENT) {
                yaml_event_delete(&event);
                continue;
            }
            // With content in the file, the root is built first and the document's end stops the
            // loop. An empty or comment-only file goes straight from stream start to stream end
            // and leaves root null.
            if (type == YAML_STREAM_END_EVENT || type == YAML_DOCUMENT_END_EVENT) {
                yaml_event_delete(&event);
                break;
            }
            root = build(event, 0);
            if (!root)
                return nullptr;
        }
        if (!root) {
            root = std::make_unique<Node>();
            root->kind = Node::Kind::Mapping;
        }
        return root;
    }

    const QString& error() const { return error_; }

private:
    // Fetches the next event, or sets error_ and returns false. A failed parse leaves no event
    // behind, so callers just return.
    bool next(yaml_event_t& event)
    {
        if (yaml_parser_parse(&parser_, &event))
            return true;
        error_ = QStringLiteral("%1. sor: %2")
                     .arg(parser_.problem_mark.line + 1)
                     .arg(QString::fromUtf8(parser_.problem ? parser_.problem : "hibás YAML"));
        return false;
    }

    // Builds the node the event starts; the event is consumed.
    std::unique_ptr<Node> build(yaml_event_t& event, int depth)
    {
        auto node = std::make_unique<Node>();
        node->line = int(event.start_mark.line) + 1;
        // Type and line are copied out first because the event is deleted before the checks below
        // use them.
        const yaml_event_type_t type = event.type;
        if (type == YAML_SCALAR_EVENT) {
            node->scalar = QByteArray(reinterpret_cast<const char*>(event.data.scalar.value),
                                      qsizetype(event.data.scalar.length));
            yaml_event_delete(&event);
            return node;
        }
        yaml_event_delete(&event);
        // An alias is refused rather than followed, so no node is shared and the tree cannot grow
        // beyond what the file spells out.
        if (type == YAML_ALIAS_EVENT) {
            error_ = QStringLiteral("%1. sor: hivatkozás (alias) nem használható").arg(node->line);
            return nullptr;
        }
        if (depth >= MaxDepth) {
            error_ = QStringLiteral("%1. sor: túl mélyen egymásba ágyazott érték").arg(node->line);
            return nullptr;
        }
        const bool mapping = type == YAML_MAPPING_START_EVENT;
        node->kind = mapping ? Node::Kind::Mapping : Node::Kind::Sequence;
        for (;;) {
            yaml_event_t child;
            if (!next(child))
                return nullptr;
            // Nested ends are consumed by the nested calls, so the first end seen here closes this
            // node.
            if (child.type == YAML_MAPPING_END_EVENT || child.type == YAML_SEQUENCE_END_EVENT) {
                yaml_event_delete(&child);
                return node;
            }
            // In a sequence this is an item, not a key. It is still built, because that is what
            // consumes its events and brings the loop to the matching end; an alias or too deep
            // nesting inside it still refuses the file.
            std::unique_ptr<Node> key = build(child, depth + 1);
            if (!key)
                return nullptr;
            if (!mapping)
                continue;   // a sequence's items are never used
            if (key->kind != Node::Kind::Scalar) {
                error_ = QStringLiteral("%1. sor: a kulcs csak szöveg lehet").arg(key->line);
                return nullptr;
            }
            yaml_event_t valueEvent;
            if (!next(valueEvent))
                return nullptr;
            std::unique_ptr<Node> value = build(valueEvent, depth + 1);
            if (!value)
                return nullptr;
            // libyaml passes repeated keys on without complaint, so they are caught here, compared
            // by bytes within one mapping. Without this, a user listed twice would silently get
            // the later hash. The line named is the second one's.
            for (const auto& [name, existing] : node->entries) {
                if (name == key->scalar) {
                    error_ = QStringLiteral("%1. sor: a(z) \"%2\" kulcs kétszer szerepel")
                                 .arg(key->line)
                                 .arg(QString::fromUtf8(name));
                    return nullptr;
                }
            }
            node->entries.emplace_back(key->scalar, std::move(value));
        }
    }

    yaml_parser_t parser_;
    QString error_;
};

WebConfigReading Refused(const QString& path, const QString& why)
{
    // config stays unset, and that is how the caller tells a refusal from a file that was taken.
    WebConfigReading reading;
    reading.error = QStringLiteral("A --web-config fájl (%1) nem használható: %2").arg(path, why);
    return reading;
}

// A scalar field's text, or nothing with why set.
std::optional<QByteArray> ScalarOf(const Node& node, const QByteArray& name, QString* why)
{
    // name serves only the message. This catches "key_file:" with nothing after it as well as a
    // list or mapping in place of the text.
    if (node.kind != Node::Kind::Scalar || node.scalar.isEmpty()) {
        *why = QStringLiteral("%1. sor: a(z) \"%2\" értéke nem lehet üres vagy összetett")
                   .arg(node.line)
                   .arg(QString::fromUtf8(name));
        return std::nullopt;
    }
    return node.scalar;
}

}  // namespace

WebConfigReading ReadWebConfig(const QString& path)
{
    const FileReading file = ReadRegularFile(PathBytes(path), MaxFileBytes);
    if (file.fault == FileFault::TooLarge)
        return Refused(path, QStringLiteral("nagyobb 1 MiB-nál"));
    if (file.fault)
        return Refused(path, QStringLiteral("nem olvasható fájl"));
    const QByteArray& bytes = file.bytes;
    const QFileInfo info(path);
    if (bytes.contains('\0'))
        return Refused(path, QStringLiteral("NUL bájtot tartalmaz"));

    YamlReader reader(bytes);
    const std::unique_ptr<Node> root = reader.read();
    if (!root)
        return Refused(path, reader.error());
    // A file holding a lone word or a list parses well and gets this far.
    if (root->kind != Node::Kind::Mapping)
        return Refused(path, QStringLiteral("a fájl nem kulcs–érték párokból áll"));

    // Relative names are resolved against the file's own folder, not the working directory: for
    // /etc/checker/web.yml, server.crt becomes /etc/checker/server.crt. An absolute path is kept.
    const QDir folder = info.absoluteDir();
    WebConfig config;
    QString why;
    for (const auto& [name, value] : root->entries) {
        if (name == "tls_server_config") {
            if (value->kind != Node::Kind::Mapping)
                return Refused(path, QStringLiteral("%1. sor: a tls_server_config kulcs–érték párokat vár")
                                         .arg(value->line));
            for (const auto& [field, fieldValue] : value->entries) {
                if (field != "cert_file" && field != "key_file")
                    return Refused(path,
                                   QStringLiteral("%1. sor: a tls_server_config \"%2\" mezőjét ez a program nem "
                                                  "ismeri; csak cert_file és key_file adható meg")
                                       .arg(fieldValue->line)
                                       .arg(QString::fromUtf8(field)));
                const std::optional<QByteArray> text = ScalarOf(*fieldValue, field, &why);
                if (!text)
                    return Refused(path, why);
                // A bare name of a systemd credential (LoadCredential=) is
                // read from there: a key the dynamic user of the unit cannot
                // read on disk is handed to it that way.
                const QString named = QString::fromUtf8(*text);
                const QString file = IsCredentialName(named) ? SecretPath(named, {}).display()
                                                             : folder.absoluteFilePath(named);
                (field == "cert_file" ? config.certFile : config.keyFile) = QDir::cleanPath(file);
            }
            // Judged after the loop, since the two fields may come in either order. With cert_file
            // alone the two sides are false and true, which differ, so the file is refused.
            if (config.certFile.isEmpty() != config.keyFile.isEmpty())
                return Refused(path, QStringLiteral("a cert_file és a key_file csak együtt adható meg"));
        } else if (name == "basic_auth_users") {
            if (value->kind != Node::Kind::Mapping)
                return Refused(path, QStringLiteral("%1. sor: a basic_auth_users kulcs–érték párokat vár")
                                         .arg(value->line));
            for (const auto& [user, hashNode] : value->entries) {
                const std::optional<QByteArray> hash = ScalarOf(*hashNode, user, &why);
                if (!hash)
                    return Refused(path, why);
                // Basic credentials are split at their first colon, so a user whose name held one
                // could never log in.
                if (user.isEmpty() || user.contains(':'))
                    return Refused(path, QStringLiteral("%1. sor: a felhasználónév nem lehet üres és nem "
                                                        "tartalmazhat kettőspontot")
                                             .arg(hashNode->line));
                // One unusable hash refuses the whole file, rather than starting with that user
                // left out.
                if (!IsUsableBcryptHash(*hash))
                    return Refused(path, QStringLiteral("%1. sor: \"%2\" jelszava nem bcrypt-kivonat "
                                                        "($2a$, $2b$ vagy $2y$), vagy a rendszer crypt(3) "
                                                        "függvénye nem fogadja el")
                                             .arg(hashNode->line)
                                             .arg(QString::fromUtf8(user)));
                // Never overwrites, as build() has refused repeated keys. Names are compared as
                // bytes, so Alice and alice are two users.
                config.users[user] = *hash;
            }
        } else {
            return Refused(path, QStringLiteral("a(z) \"%1\" részt ez a program nem ismeri; "
                                                "tls_server_config és basic_auth_users adható meg")
                                     .arg(QString::fromUtf8(name)));
        }
    }
    WebConfigReading reading;
    reading.config = std::move(config);
    return reading;
}
