// TamiroPropsBase: base of the application's shared property objects, and the macros that turn a
// class's property table into its Qt properties, accessors, change signals and storage.
#pragma once

#include <QMap>
#include <QObject>
#include <QString>

class TamiroPropsBase : public QObject {
    Q_OBJECT

public:
    explicit TamiroPropsBase(QObject* parent = nullptr);

    // Property name -> display label, one entry per property whose getter has run.
    const QMap<QString, QString>& labels() const { return m_labels; }

    // True exactly while emitAllChanged runs; listeners that turn widget edits back into property
    // changes ignore signals arriving meanwhile.
    bool isEmittingAll() const { return m_emittingAll; }

    // Announces every property's current value through its change signal, in meta-object order,
    // whether or not anything changed.
    void emitAllChanged();

protected:
    // Reads every property once through the meta-object, so that each getter registers its label.
    // Concrete classes call it at the end of their constructor.
    void readAllProperties();

    // First read of a property: record key -> label (translated in the concrete class's context,
    // empty when label is null).
    void registerLabel(bool& pending, const char* key, const char* label) const;

    // The setter's rule: no effect while the property's own signal is being emitted or when the
    // value is equal; otherwise store, then emit with the update flag set.
    template <class Props, typename T>
    void assign(bool& updating, T& stored, const T& value, void (Props::*changed)(T)) {
        if (updating || stored == value) return;
        stored = value;
        FlagScope scope(updating);
        (static_cast<Props*>(this)->*changed)(value);
    }

private:
    struct FlagScope {
        explicit FlagScope(bool& f) : flag(f) { flag = true; }
        ~FlagScope() { flag = false; }
        bool& flag;
    };

    mutable QMap<QString, QString> m_labels;
    bool m_emittingAll = false;
};

// A property table is a macro taking X and listing X(type, name, Name, default, extra) per property,
// where Name is the name as it follows "set" and extra is the class's own column.

#define TAMIRO_PROPS_Q_PROPERTY(T, n, N, def, extra) \
    Q_PROPERTY(T n READ n WRITE set##N NOTIFY n##Changed STORED true DESIGNABLE true SCRIPTABLE true)

// Getter, setter and the query of the property's update flag (true while its signal is emitted).
#define TAMIRO_PROPS_ACCESSORS(T, n, N, def, extra) \
    T n() const;                                    \
    void set##N(T value);                           \
    bool n##Updating() const { return m_##n##Updating; }

#define TAMIRO_PROPS_SIGNAL(T, n, N, def, extra) void n##Changed(T value);

// The value, its update flag and its label registration flag.
#define TAMIRO_PROPS_MEMBERS(T, n, N, def, extra) \
    T m_##n = def;                                \
    bool m_##n##Updating = false;                 \
    mutable bool m_##n##Unregistered = true;

#define TAMIRO_PROPS_DEFINE(Class, T, n, N, label)                              \
    T Class::n() const {                                                        \
        if (m_##n##Unregistered) registerLabel(m_##n##Unregistered, #n, label); \
        return m_##n;                                                           \
    }                                                                           \
    void Class::set##N(T value) { assign(m_##n##Updating, m_##n, value, &Class::n##Changed); }
