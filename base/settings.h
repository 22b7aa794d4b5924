// Settings persistence. A settings group calls the same sequence of
// serialize operations with a reader to load and with a writer to save, so
// both directions agree on names, order and types.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class SettingSerializer {
public:
    virtual ~SettingSerializer() = default;
    virtual bool isWriting() = 0;
    // Writer: stores the bytes. Reader: replaces them with the stored bytes
    // (empty when there are none).
    virtual void serializeBinary(const std::string& name, std::vector<uint8_t>& bytes) = 0;
    // Writer: stores value and returns it. Reader: the stored value, or
    // defaultValue when the name is absent or holds another type.
    virtual bool serializeBool(const std::string& name, bool value, bool defaultValue);
    virtual double serializeDouble(const std::string& name, double value, double defaultValue);
    virtual int32_t serializeInt(const std::string& name, int32_t value, int32_t defaultValue);
    virtual std::string serializeString(const std::string& name, const std::string& value,
                                        const std::string& defaultValue) = 0;
};

enum class RegistryRoot { CurrentUser, LocalMachine };

// Stored value types; the numbers are the registry's own.
enum RegistryType : uint32_t { RegistryString = 1, RegistryBinary = 3, RegistryDword = 4 };

// Reads settings from one key; every error falls back to the defaults.
class RegistryReader : public SettingSerializer {
public:
    explicit RegistryReader(const std::string& keyPath, RegistryRoot root = RegistryRoot::CurrentUser)
        : keyPath(keyPath), root(root) {}
    bool isWriting() override { return false; }
    void serializeBinary(const std::string& name, std::vector<uint8_t>& bytes) override;
    int32_t serializeInt(const std::string& name, int32_t value, int32_t defaultValue) override;
    std::string serializeString(const std::string& name, const std::string& value,
                                const std::string& defaultValue) override;

    std::string keyPath;
    RegistryRoot root;
};

// Writes settings to one key, creating it; a value that cannot be written is
// lost silently.
class RegistryWriter : public SettingSerializer {
public:
    explicit RegistryWriter(const std::string& keyPath, RegistryRoot root = RegistryRoot::CurrentUser)
        : keyPath(keyPath), root(root) {}
    bool isWriting() override { return true; }
    void serializeBinary(const std::string& name, std::vector<uint8_t>& bytes) override;
    int32_t serializeInt(const std::string& name, int32_t value, int32_t defaultValue) override;
    std::string serializeString(const std::string& name, const std::string& value,
                                const std::string& defaultValue) override;

    std::string keyPath;
    RegistryRoot root;
};

// "Software\Marrowick\<product>\<major>.0"
std::string registryKeyPath(const std::string& productName, int majorVersion);

// The settings store of the platform (the registry on Windows; typed value
// files on POSIX). One call opens the key, reads or writes one value and
// closes it. readRegistryValue is false when the key or value is missing;
// writeRegistryValue creates the key and is false when nothing was stored.
bool readRegistryValue(RegistryRoot root, const std::string& keyPath, const std::string& name, uint32_t& type,
                       std::vector<uint8_t>& data);
bool writeRegistryValue(RegistryRoot root, const std::string& keyPath, const std::string& name, uint32_t type,
                        const uint8_t* data, std::size_t size);
