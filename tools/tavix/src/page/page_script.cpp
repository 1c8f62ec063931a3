/*
 * Holds the script that sorts and filters a page's table of cycles, and forms the hash by which
 * the page's policy admits it. The policy's expression hashes the very string page_script returns,
 * so an edit to the script changes the hash with it. For the digest the message is padded,
 * compress folds each 64-byte block into eight words, and base64 writes them out. In the script, a
 * sort ranks numbers before text before empty cells, and a second click reverses only within a
 * rank, so empty cells stay last both ways.
 */
#include "page/page_script.h"

#include <array>
#include <cstdint>

namespace tavix::tool {

namespace {

// The SHA-256 round constants, one for each round of compress; a single changed bit would give a
// digest that no browser matches.
constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31: at 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
std::uint32_t rotate_right(std::uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }

// Folds one block of exactly 64 bytes into h, which carries the state from block to block, so
// blocks must come in message order.
void compress(std::array<std::uint32_t, 8>& h, const unsigned char* block) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 |
               std::uint32_t(block[4 * i + 2]) << 8 | std::uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = rotate_right(w[i - 15], 7) ^ rotate_right(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = rotate_right(w[i - 2], 17) ^ rotate_right(w[i - 2], 19) ^ (w[i - 2] >> 10);
        // Unsigned sums wrap modulo 2^32, as SHA-256 requires.
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The rounds work on a copy, because the state from before the block is added back at the end.
    std::array<std::uint32_t, 8> v = h;
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t s1 = rotate_right(v[4], 6) ^ rotate_right(v[4], 11) ^ rotate_right(v[4], 25);
        const std::uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
        const std::uint32_t t1 = v[7] + s1 + choice + kRound[std::size_t(i)] + w[i];
        const std::uint32_t s0 = rotate_right(v[0], 2) ^ rotate_right(v[0], 13) ^ rotate_right(v[0], 22);
        const std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
        // Shifts from the top down, so that each word is copied before it is overwritten.
        // Afterwards v[4] holds the old v[3], to which t1 is added.
        for (int k = 7; k > 0; --k) v[std::size_t(k)] = v[std::size_t(k - 1)];
        v[4] += t1;
        v[0] = t1 + s0 + majority;
    }
    for (std::size_t k = 0; k < 8; ++k) h[k] += v[k];
}

std::string base64(const unsigned char* bytes, std::size_t n) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Three bytes become four digits. A 32-byte digest is ten full groups and two bytes over,
    // hence 44 characters with one '=' at the end.
    for (std::size_t i = 0; i < n; i += 3) {
        const std::uint32_t v = std::uint32_t(bytes[i]) << 16 | (i + 1 < n ? std::uint32_t(bytes[i + 1]) << 8 : 0) |
                                (i + 2 < n ? bytes[i + 2] : 0);
        const std::size_t left = n - i;
        text += kDigits[(v >> 18) & 63];
        text += kDigits[(v >> 12) & 63];
        text += left > 1 ? kDigits[(v >> 6) & 63] : '=';
        text += left > 2 ? kDigits[v & 63] : '=';
    }
    return text;
}

// Sorting by a header's click (a second click reverses), and filtering by
// the words typed: the rows hold them as text (case aside).
constexpr const char* kScript =
    "(function(){"
    "var t=document.getElementById('cycle-table');if(!t)return;"
    "var body=t.tBodies[0],rows=Array.prototype.slice.call(body.rows),heads=t.tHead.rows[0].cells,by=-1,up=1;"
    "function key(r,c){var s=r.cells[c]?r.cells[c].textContent:'';var n=Number(s);"
    "return s===''?[2,0]:isNaN(n)?[1,s]:[0,n];}"
    "function order(c){up=by===c?-up:1;by=c;rows.sort(function(a,b){var x=key(a,c),y=key(b,c);"
    "if(x[0]!==y[0])return x[0]-y[0];if(x[1]<y[1])return -up;if(x[1]>y[1])return up;return 0;});"
    "rows.forEach(function(r){body.appendChild(r);});"
    "for(var k=0;k<heads.length;k++)heads[k].setAttribute('aria-sort',k===c?(up>0?'ascending':'descending'):'none');}"
    "Array.prototype.forEach.call(heads,function(h,c){h.addEventListener('click',function(){order(c);});});"
    "var f=document.getElementById('filter');if(f)f.addEventListener('input',function(){"
    "var w=f.value.toLowerCase().split(/\\s+/).filter(Boolean),shown=0;"
    "rows.forEach(function(r){var s=r.textContent.toLowerCase(),keep=w.every(function(x){return s.indexOf(x)>=0;});"
    "r.hidden=!keep;shown+=keep;});"
    "var n=document.getElementById('shown');if(n)n.textContent=shown+' of '+rows.length+' cycles shown';});"
    "})();";

}  // namespace

std::string sha256_base64(const std::string& bytes) {
    std::array<std::uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string padded = bytes;
    // The 0x80 byte and the zeros leave room for the 8-byte length: 3 bytes pad to 64, one block,
    // but 56 bytes pad to 128, two blocks.
    padded += static_cast<char>(0x80);
    while (padded.size() % 64 != 56) padded += '\0';
    // The length is that of the message before padding, in bits, written with its highest byte
    // first.
    const std::uint64_t bits = std::uint64_t(bytes.size()) * 8;
    for (int k = 7; k >= 0; --k) padded += static_cast<char>((bits >> (8 * k)) & 0xff);
    for (std::size_t at = 0; at < padded.size(); at += 64)
        compress(h, reinterpret_cast<const unsigned char*>(padded.data() + at));
    unsigned char digest[32];
    for (std::size_t k = 0; k < 8; ++k)
        for (int b = 0; b < 4; ++b) digest[4 * k + std::size_t(b)] = static_cast<unsigned char>(h[k] >> (24 - 8 * b));
    return base64(digest, sizeof digest);
}

const std::string& page_script() {
    static const std::string text = kScript;
    return text;
}

std::string page_script_source() { return "'sha256-" + sha256_base64(page_script()) + "'"; }

}  // namespace tavix::tool
