// Reference set: exact copies at the inputs' precisions, numeric membership,
// newest-first order and the debug trace.
#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include "capture.h"
#include "ref_set.h"

namespace
{

// Owns one MPFR value for the length of a scope, so a test that leaves early through an ASSERT
// still clears it. Instances stay named locals and are passed on as x: a copy would share the
// limbs and clear them twice.
struct number
{
    mpfr_t x;
    // The text is rounded to nearest at the given bits, so 0.5 is the same value at any width used
    // here, while 0.1 is a different value at 53, 200 and 400 bits.
    explicit number(const char *s, mpfr_prec_t bits = 53)
    {
        mpfr_init2(x, bits);
        mpfr_set_str(x, s, 10, MPFR_RNDN);
    }
    ~number()
    {
        mpfr_clear(x);
    }
};

// What %p prints for a null pointer is left to the C library, so expected lines are formatted here
// and not spelled out.
std::string address(const void *p)
{
    char text[64];
    snprintf(text, sizeof(text), "%p", p);
    return text;
}

int length(const struct ref_set *s)
{
    int n = 0;
    for (const struct ref_set_node *node = s->head; node; node = node->next)
    {
        ++n;
    }
    return n;
}

} // namespace

TEST(RefSet, TraceOfALifetime)
{
    std::string a;
    number x("0.5"), y("-0.25");
    // An ASSERT inside the lambda returns from the lambda alone. The address is carried out in a
    // because it is known only once the set exists.
    std::string log = capture_log(LOG_DEBUG, [&] {
        struct ref_set *s = ref_set_new();
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(nullptr, s->head);
        a = address(s);
        ref_set_insert(s, x.x, y.x);
        ref_set_delete(s);
    });
    // The numbers show 17 significant digits, enough to tell any two 53-bit values apart.
    EXPECT_EQ("DEBUG\tref_set_new s: " + a + "\n" +
                  "DEBUG\tref_set_insert x: 5.0000000000000000e-01\n"
                  "DEBUG\tref_set_insert y: -2.5000000000000000e-01\n"
                  "DEBUG\tref_set_delete s: " +
                  a + "\n",
              log);
    EXPECT_EQ("", capture_log(LOG_INFO, [&] {
                  struct ref_set *quiet = ref_set_new();
                  ref_set_insert(quiet, x.x, y.x);
                  ref_set_delete(quiet);
              }));
}

TEST(RefSet, DeleteOfEmptyAndNullSets)
{
    std::string a;
    std::string log = capture_log(LOG_DEBUG, [&] {
        struct ref_set *s = ref_set_new();
        a = address(s);
        ref_set_delete(s);
        // A null set is accepted and still traced, which is why the expected log has three lines.
        ref_set_delete(NULL);
    });
    EXPECT_EQ("DEBUG\tref_set_new s: " + a + "\n" + "DEBUG\tref_set_delete s: " + a + "\n" +
                  "DEBUG\tref_set_delete s: " + address(NULL) + "\n",
              log);
}

TEST(RefSet, InsertKeepsExactCopiesNewestFirst)
{
    struct ref_set *s = ref_set_new();
    // 1/3 at very different precisions: a copy at any other precision would
    // change the value.
    number wide("0", 300), narrow("0", 24);
    // Dividing in the target's own precision rounds 1/3 once, to 300 and to 24 bits; the "0" given
    // to the constructor just sets the width.
    mpfr_set_ui(wide.x, 1, MPFR_RNDN);
    mpfr_div_ui(wide.x, wide.x, 3, MPFR_RNDN);
    mpfr_set_ui(narrow.x, 1, MPFR_RNDN);
    mpfr_div_ui(narrow.x, narrow.x, 3, MPFR_RNDN);
    ref_set_insert(s, wide.x, narrow.x);
    number second_x("2"), second_y("3");
    ref_set_insert(s, second_x.x, second_y.x);
    ref_set_insert(s, second_x.x, second_y.x);

    // Must hold before the next line, which follows two links from the head.
    ASSERT_EQ(3, length(s));
    struct ref_set_node *oldest = s->head->next->next;
    EXPECT_EQ(300, mpfr_get_prec(oldest->x));
    EXPECT_EQ(24, mpfr_get_prec(oldest->y));
    EXPECT_TRUE(mpfr_equal_p(oldest->x, wide.x));
    EXPECT_TRUE(mpfr_equal_p(oldest->y, narrow.x));
    // The duplicate insert made a node of its own, at the front.
    EXPECT_NE(s->head, s->head->next);
    EXPECT_TRUE(mpfr_equal_p(s->head->x, second_x.x));
    EXPECT_TRUE(mpfr_equal_p(s->head->next->y, second_y.x));
    // The nodes own their numbers: changing the inputs changes nothing.
    mpfr_set_ui(wide.x, 7, MPFR_RNDN);
    // The node still holds 1/3, whereas wide.x is now 7 and matches no node.
    EXPECT_TRUE(ref_set_contains(s, oldest->x, narrow.x));
    EXPECT_FALSE(ref_set_contains(s, wide.x, narrow.x));
    ref_set_delete(s);
}

TEST(RefSet, ContainsComparesValues)
{
    struct ref_set *s = ref_set_new();
    // -1.25 is -1.01 in binary and needs three bits, so the 4-bit row below still carries the
    // exact value.
    number ax("0.5", 53), ay("-1.25", 53);
    number bx("0.1", 200), by("0", 200);
    number third("0", 53);
    mpfr_set_ui(third.x, 1, MPFR_RNDN);
    mpfr_div_ui(third.x, third.x, 3, MPFR_RNDN);
    ref_set_insert(s, ax.x, ay.x); // older
    ref_set_insert(s, bx.x, by.x);
    ref_set_insert(s, third.x, third.x);
    struct
    {
        const char *x, *y;
        mpfr_prec_t bits;
        bool contained;
    } cases[] = {
        {"0.5", "-1.25", 53, true},   // the oldest node
        {"0.5", "-1.25", 1000, true}, // same values, wider numbers
        {"0.5", "-1.25", 4, true},    // and narrower ones
        {"0.5", "1.25", 53, false},   // one part differs
        {"-1.25", "0.5", 53, false},  // parts swapped
        {"0.1", "0", 200, true},
        {"0.1", "-0", 200, true},     // -0 equals +0
        {"0.1", "0", 53, false},      // 0.1 rounded to 53 bits is another value
        {"0.1", "0", 400, false},
        {"0.3333333333333333", "0.3333333333333333", 300, false},
        {"@NaN@", "-1.25", 53, false},
        {"0.5", "@NaN@", 53, false},
    };
    for (auto &c : cases)
    {
        number x(c.x, c.bits), y(c.y, c.bits);
        EXPECT_EQ(c.contained, ref_set_contains(s, x.x, y.x))
            << c.x << ", " << c.y << " at " << c.bits;
    }
    // The stored 1/3 was rounded at 53 bits: the same number is found where sixteen decimal threes
    // at 300 bits are not.
    EXPECT_TRUE(ref_set_contains(s, third.x, third.x));
    ref_set_delete(s);

    // NaN is stored as given but never found, not even by itself.
    struct ref_set *nan_set = ref_set_new();
    // NaN compares unequal to everything, itself included; the second lookup shows that it does
    // not match zero either.
    number nan("@NaN@"), zero("0");
    ref_set_insert(nan_set, nan.x, zero.x);
    EXPECT_FALSE(ref_set_contains(nan_set, nan.x, zero.x));
    EXPECT_FALSE(ref_set_contains(nan_set, zero.x, zero.x));
    ref_set_delete(nan_set);

    struct ref_set *empty = ref_set_new();
    EXPECT_FALSE(ref_set_contains(empty, ax.x, ay.x));
    ref_set_delete(empty);
}
