#include "lib/catalogue_typescript.hpp"

#include <gtest/gtest.h>

#include <string>

namespace taliro {
namespace {

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(CatalogueTypescriptTest, WritesRecordsArgumentsResultsServicesAndEvents) {
    const OrderedJson list = OrderedJson::parse(R"({
        "commands": [
            {"name": "save", "args": [
                {"key": "entry", "type": "object", "required": true, "shape": {"record": "Entry"}},
                {"key": "limit", "type": "u32", "required": false},
                {"key": "extra", "type": "any", "required": false}],
             "result": "null"},
            {"name": "find", "args": [], "result": {"nullable": {"record": "Entry"}}}],
        "services": [{"name": "ask", "args": [], "result": "boolean"}],
        "events": [{"name": "done", "payload": {"array": {"nullable": "number"}}}],
        "records": {"Entry": [
            {"key": "id", "type": "string", "required": true},
            {"key": "spans", "type": {"array": {"tuple": ["u64", "u64"]}}, "required": true},
            {"key": "parts", "type": {"array": "string"}, "required": false}]}
    })");
    const std::string text = catalogue_typescript(list);
    const char* expected[] = {
        "export interface Entry {\n  id: string;\n  spans: [number, number][];\n"
        "  parts?: string[];\n}\n",
        "export interface CommandArgsByName {\n  \"save\": {\n    entry: Entry;\n"
        "    limit?: number | null;\n    extra?: unknown | null;\n  };\n  \"find\": {};\n}\n",
        "export interface CommandResults {\n  \"save\": null;\n  \"find\": Entry | null;\n}\n",
        "export interface ServiceResults {\n  \"ask\": boolean;\n}\n",
        "export interface EventPayloads {\n  \"done\": (number | null)[];\n}\n",
        "export type CommandResult<K extends CommandName> = CommandResults[K];\n",
    };
    for (const char* part : expected) EXPECT_TRUE(holds(text, part)) << part << "\nin:\n" << text;
    EXPECT_EQ(catalogue_typescript(list), text);
}

}  // namespace
}  // namespace taliro
