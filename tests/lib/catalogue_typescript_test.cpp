/*
 * Feeds a small made-up catalogue to catalogue_typescript() and looks for exact declarations in
 * the text it returns. Each expected part is searched for on its own, so the test fixes the
 * wording within a declaration but not the order of the declarations.
 */
#include "lib/catalogue_typescript.hpp"

#include <gtest/gtest.h>

#include <string>

namespace taliro {
namespace {

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(CatalogueTypescriptTest, WritesRecordsEnumsErrorsArgumentsResultsServicesAndEvents) {
    // Types are nested on purpose, such as a list of tuples, a list of nullable values and a
    // nullable record, because nesting is where the written form can go wrong. "Found" takes over
    // another record's members through "spread", which has to become "extends".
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
        "errors": [{"type": "Gone", "message": "string"},
                   {"type": "Refused", "message": {"record": "Refusal"}}],
        "records": {"Entry": [
            {"key": "id", "type": "string", "required": true},
            {"key": "spans", "type": {"array": {"tuple": ["u64", "u64"]}}, "required": true},
            {"key": "parts", "type": {"array": "string"}, "required": false},
            {"key": "tone", "type": {"array": {"enum": "Tone"}}, "required": true}],
            "Found": [{"spread": "Entry"}, {"key": "score", "type": "number", "required": true}],
            "Refusal": [{"key": "code", "type": "string", "required": false}]},
        "enums": {"Tone": ["calm", "loud"]}
    })");
    const std::string text = catalogue_typescript(list);
    // u32, u64 and number all become number. The nullable list items need their parentheses, as
    // "number | null[]" would mean a number or a list of nulls. An optional argument such as
    // "limit" gets both "?" and "| null", while an optional record member such as "parts" gets
    // only "?".
    const char* expected[] = {
        "export type Tone = \"calm\" | \"loud\";\n",
        "export interface Entry {\n  id: string;\n  spans: [number, number][];\n"
        "  parts?: string[];\n  tone: Tone[];\n}\n",
        "export interface Found extends Entry {\n  score: number;\n}\n",
        "export type TaliroError =\n  | { type: \"Gone\"; message: string }\n"
        "  | { type: \"Refused\"; message: Refusal };\n",
        "export const errorKinds: readonly ErrorKind[] = [\n  \"Gone\",\n  \"Refused\",\n];\n",
        "export interface CommandArgsByName {\n  \"save\": {\n    entry: Entry;\n"
        "    limit?: number | null;\n    extra?: unknown | null;\n  };\n  \"find\": {};\n}\n",
        "export interface CommandResults {\n  \"save\": null;\n  \"find\": Entry | null;\n}\n",
        "export interface ServiceResults {\n  \"ask\": boolean;\n}\n",
        "export interface EventPayloads {\n  \"done\": (number | null)[];\n}\n",
        "export type CommandResult<K extends CommandName> = CommandResults[K];\n",
    };
    for (const char* part : expected) EXPECT_TRUE(holds(text, part)) << part << "\nin:\n" << text;
    // A second call has to give the same text, so nothing may carry over from the first.
    EXPECT_EQ(catalogue_typescript(list), text);
}

}  // namespace
}  // namespace taliro
