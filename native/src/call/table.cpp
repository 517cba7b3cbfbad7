#include "call/table.hpp"

namespace quarvine {

void CommandTable::add(CommandRow row) {
    if (find(row.name)) throw std::logic_error("duplicate command name `" + std::string(row.name) + "`");
    rows_.push_back(std::move(row));
}

const CommandRow* CommandTable::find(std::string_view name) const {
    for (const auto& row : rows_)
        if (row.name == name) return &row;
    return nullptr;
}

}  // namespace quarvine
