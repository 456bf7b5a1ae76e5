// The plug-in's boundary: the four texts, tool objects and their table.
#include "plugin/exports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin/chromira.h"
#include "plugin/function_catalogue.h"

namespace {

// Each entry ends in a blank and one <BR>, so the second <BR> at the very end is one more than the
// fifth entry needs.
const char* const workedDescription = "This Chromira provides the following functions:<P>"
                                      "1: Change colors of vertices <BR>"
                                      "2: Print the header information of the current surface to the Log tab <BR>"
                                      "3: Print a range of color values of the current surface to the Log tab <BR>"
                                      "4: Hexadecimal to decimal converter for HTML color codes <BR>"
                                      "5: Write header information of current surface to a text file <BR><BR>";

// Copies the first pointer-sized bytes of an object, where its virtual table pointer lies. Going
// through memcpy reads them without breaking the aliasing rules.
const void* tablePointer(const void* object)
{
    const void* table;
    std::memcpy(&table, object, sizeof table);
    return table;
}

TEST(PluginTexts, AreExactAndStable)
{
    struct Case {
        const char* name;
        const char* (*get)();
        std::string expected;
    };
    const Case cases[] = {
        {"getPluginName", getPluginName, "Chromira"},
        {"getAuthor", getAuthor, "<i>Ysolde Varnick, Quillfen</i>"},
        {"getHelpFile", getHelpFile, ""},
        {"getPluginDescription", getPluginDescription, workedDescription},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* first = c.get();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(std::string(first), c.expected);
        // Compares addresses, not characters: a getter that built its text anew would fail here
        // even if the text were right.
        EXPECT_EQ(c.get(), first) << "same pointer on every call";
    }
}

TEST(PluginTexts, DescriptionIsTheLoadTimeList)
{
    // Both checks compare pointers. The getter hands out pluginDescription, which is itself
    // functionListText, so no copy lies between them.
    EXPECT_EQ(getPluginDescription(), pluginDescription);
    EXPECT_EQ(pluginDescription, functionListText);
    const std::string text = getPluginDescription();
    // Eight characters are two four-character tags. A text shorter than that would make substr
    // throw.
    EXPECT_EQ(text.substr(text.size() - 8), "<BR><BR>");
}

TEST(ToolObjects, TwoToolsAreDistinctAndIndependent)
{
    TalvenorPluginInterface* first = createPlugin();
    TalvenorPluginInterface* second = createPlugin();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->isAvailable());
    EXPECT_TRUE(second->isAvailable());

    // No host module is loaded in this process, so a run cannot begin.
    EXPECT_FALSE(first->execute());
    EXPECT_TRUE(first->isAvailable()) << "still available after a run that returned false";

    // The cast makes the delete run on the concrete class. Ending the first tool before using the
    // second shows that the second needs nothing the first owned.
    delete static_cast<Chromira*>(first);
    EXPECT_TRUE(second->isAvailable());
    EXPECT_FALSE(second->execute());
    delete static_cast<Chromira*>(second);
}

TEST(ToolObjects, ObjectIsItsTablePointerAlone)
{
    // One pointer of size leaves no room for data members, so a tool keeps no state of its own
    // between runs.
    EXPECT_EQ(sizeof(Chromira), sizeof(void*));
    EXPECT_EQ(sizeof(TalvenorPluginInterface), sizeof(void*));
    TalvenorPluginInterface* tool = createPlugin();
    ASSERT_NE(tool, nullptr);
    // A static_cast to a derived class shifts the address when the base part lies at an offset;
    // equal addresses show that the shift is zero.
    EXPECT_EQ(static_cast<void*>(tool), static_cast<void*>(static_cast<Chromira*>(tool)))
        << "the interface part starts at the object's first byte";
    delete static_cast<Chromira*>(tool);
}

TEST(ToolObjects, CopyAssignmentKeepsTheTargetsTable)
{
    TalvenorPluginInterface* target = createPlugin();
    TalvenorPluginInterface* source = createPlugin();
    ASSERT_NE(target, nullptr);
    ASSERT_NE(source, nullptr);
    const void* before = tablePointer(target);
    // Assigning through the interface type copies members only; the language leaves the target's
    // table pointer alone.
    TalvenorPluginInterface& assigned = (*target = *source);
    EXPECT_EQ(&assigned, target);
    EXPECT_EQ(tablePointer(target), before);
    EXPECT_TRUE(target->isAvailable()) << "still a tool object";
    delete static_cast<Chromira*>(target);
    delete static_cast<Chromira*>(source);
}

} // namespace
