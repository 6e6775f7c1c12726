/*
 * Tests for looking up products in a Hub. find_product must match an id byte for byte against the
 * list given to replace_products, and it returns the first entry when an id appears twice. It
 * answers "unknown" before any load, and the result it hands back keeps its values after the list
 * is later replaced. A concurrency test has one writer swap between two whole lists while four
 * readers look products up, and checks that every result is consistent with a single list.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "hub/hub.hpp"

namespace ovlen {
namespace {

using catalog::Latest;
using catalog::Product;

// Builds a plugin HubEntry from an id, a name, an optional release and error text, so each case
// states only what it varies.
HubEntry entry(std::string id, std::string name, std::optional<Latest> latest, std::string latest_error = "") {
  HubEntry e;
  e.product.id = std::move(id);
  e.product.name = std::move(name);
  e.product.kind = "plugin";
  e.latest = std::move(latest);
  e.latest_error = std::move(latest_error);
  return e;
}

// Flattens a lookup into one comparable string, "error <code>" on failure or the name followed by
// the latest version or "no latest", so a table of cases can compare plain text.
std::string describe(const Result<FoundProduct>& r) {
  if (!r) return "error " + r.error();
  return r->product.name + (r->latest ? " latest " + r->latest->version : " no latest");
}

TEST(FindProduct, LooksUpTheFirstExactId) {
  Hub hub;
  EXPECT_EQ(describe(find_product(hub, "ovlen-glue")), "error unknown");  // before any load

  // The second "ovlen-glue" entry differs in name and version, so the cases can tell which of the
  // two duplicates was returned.
  replace_products(hub, {
                            entry("ovlen-glue", "Glue", Latest{"1.2.0", "n", "u"}),
                            entry("ovlen-meter", "Meter", std::nullopt, "network"),
                            entry("ovlen-glue", "Second glue", Latest{"9.9.9", "", ""}),
                            entry("ovlen-vocal", "Vocal", Latest{"2.0", "", ""}),
                        });
  // Different case, blanks on either side, a shorter prefix, a trailing NUL byte and the empty id
  // all miss, so matching covers the full string length exactly.
  struct Case {
    std::string id;
    std::string expected;
  } const cases[] = {
      {"ovlen-glue", "Glue latest 1.2.0"},
      {"ovlen-meter", "Meter no latest"},  // a failed check gives no Latest and no code
      {"ovlen-vocal", "Vocal latest 2.0"},
      {"Ovlen-Glue", "error unknown"},
      {"ovlen-glue ", "error unknown"},
      {" ovlen-glue", "error unknown"},
      {"ovlen-glu", "error unknown"},
      {std::string("ovlen-glue\0", 11), "error unknown"},
      {"", "error unknown"},
  };
  // The id is streamed in quotes so that a failing case with blanks or a NUL can be told apart.
  for (const Case& c : cases) EXPECT_EQ(describe(find_product(hub, c.id)), c.expected) << '"' << c.id << '"';

  // This compares the whole Latest, including notes and url, which describe leaves out.
  const auto found = find_product(hub, "ovlen-glue");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->latest, (Latest{"1.2.0", "n", "u"}));
  EXPECT_FALSE(hub.busy.load());  // the lookup leaves the busy flag alone
}

TEST(FindProduct, CopiesOutliveTheListTheyCameFrom) {
  Hub hub;
  replace_products(hub, {entry("ovlen-glue", "Glue", Latest{"1.0", "notes", "https://x.invalid/glue.exe"})});
  const auto before = find_product(hub, "ovlen-glue");
  ASSERT_TRUE(before.ok());

  // A later load drops the product: new lookups fail, the earlier copy stands.
  replace_products(hub, {entry("ovlen-meter", "Meter", Latest{"3.0", "", ""})});
  EXPECT_EQ(describe(find_product(hub, "ovlen-glue")), "error unknown");
  // This result was taken before the replacement and must still hold the dropped product's name
  // and full release.
  EXPECT_EQ(before->product.name, "Glue");
  EXPECT_EQ(before->latest, (Latest{"1.0", "notes", "https://x.invalid/glue.exe"}));
  EXPECT_EQ(describe(find_product(hub, "ovlen-meter")), "Meter latest 3.0");
}

// One thread keeps replacing the list with one of two whole lists while others
// look products up: every lookup sees one list or the other, never a mixture.
TEST(FindProductConcurrency, LookupsSeeWholeListsWhileAnotherThreadReplacesThem) {
  // Each generation has 20 products whose name and every Latest field equal the generation letter,
  // so a name that disagrees with its version or notes can only come from mixing two lists.
  auto list = [](const std::string& generation) {
    std::vector<HubEntry> entries;
    for (int i = 0; i < 20; ++i)
      entries.push_back(entry("p" + std::to_string(i), generation, Latest{generation, generation, generation}));
    return entries;
  };
  Hub hub;
  replace_products(hub, list("a"));

  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0};
  std::atomic<int> lookups{0};
  std::thread writer([&] {
    // There are 2000 rounds alternating "b" and "a". The starting list is "a", so the very first
    // round already changes it.
    for (int round = 0; round < 2000; ++round) replace_products(hub, list(round % 2 == 0 ? "b" : "a"));
    stop = true;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&, r] {
      // Each reader runs until the writer stops and for at least 100 iterations, so the four
      // readers make at least the 400 lookups checked at the end; r offsets the ids so the readers
      // start on different products.
      for (int i = 0; !stop || i < 100; ++i) {
        const auto found = find_product(hub, "p" + std::to_string((i + r) % 20));
        // A failed lookup also counts as mixed: both generations hold p0 to p19, so every lookup
        // should find its product.
        if (!found || !found->latest || found->latest->version != found->product.name ||
            found->latest->notes != found->product.name)
          ++mixed;
        ++lookups;
      }
    });
  }
  writer.join();
  for (auto& t : readers) t.join();
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_GE(lookups.load(), 400);
}

}  // namespace
}  // namespace ovlen
