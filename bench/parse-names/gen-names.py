#!/usr/bin/env python3
"""Writes a list of varied release names (movies, episodes, season packs, discs, music, books,
games and odd input) to standard output, combinatorially from made-up titles and common tags.

Usage: gen-names.py [count] [seed]
"""
import random
import sys

TITLES = ["The Quiet Harbour", "Northern Lights Over Ashford", "Iron Meadow", "A Tale of Two Rivers",
          "Midnight Lantern", "Paper Moons", "The Last Orchard", "Glass Horizon", "Seven Bells",
          "Harvest of Echoes", "Little Wolf", "Copper Skies", "The Long Winter Road", "Amélie's Garden",
          "Blue Fern Station", "Hollow Creek", "The Cartographer", "Ember and Ash", "Saltwater",
          "Tomorrow's Child", "Stone Circle", "Velvet Thunder", "Sparrow", "Red Dust 2", "Signal Lost"]
SHOWS = ["The Night Shift", "Harbor Town", "Dragon Valley", "Kitchen Wars", "Lost Frontiers",
         "City of Clocks", "Moorland", "The Archivists", "Deep Field", "Parallel Lines"]
EPISODE_TITLES = ["Pilot", "The Return", "Old Friends", "Into the Dark", "Homecoming", "Part One"]
ARTISTS = ["Luna Vale", "The Paper Kites Band", "DJ Nimbus", "Orchestra of Seven", "Mira Stone",
           "Velvet Echo", "Northwind Trio"]
ALBUMS = ["Daybreak", "Songs for the Road", "Live at the Hall", "Neon Rain", "Quiet Storms"]
BOOKS = ["The Art of Brewing", "Gardening Basics", "Mountain Walks", "A History of Maps"]
GAMES = ["Star Forge", "Dungeon Keeper Tales", "Racing Fury", "Farm Story"]
GROUPS = ["GRP", "TEAM", "CREW", "RLS", "GRP2", "XYZ", "NOGRP"]
RES = ["2160p", "1080p", "720p", "576p", "480p", "1080i"]
SOURCES = ["BluRay", "WEB-DL", "WEBRip", "HDTV", "DVDRip", "BDRip", "UHD.BluRay", "REMUX", "WEB"]
CODECS = ["x264", "x265", "H.264", "H.265", "HEVC", "AVC", "XviD", "AV1", "VC-1"]
AUDIO = ["DTS-HD.MA.5.1", "DDP5.1", "DD5.1", "TrueHD.Atmos.7.1", "AAC2.0", "FLAC.2.0", "DTS", "AC3",
         "LPCM.2.0", "Opus"]
HDR = ["", "", "HDR", "HDR10", "HDR10+", "DV", "DV.HDR10"]
STREAMS = ["", "", "AMZN", "NF", "DSNP", "ATVP", "HMAX", "iT"]
EXTRAS = ["", "", "", "PROPER", "REPACK", "Extended", "Directors.Cut", "Remastered", "IMAX", "MULTi",
          "GERMAN", "FRENCH", "10bit", "Hybrid"]
EXTS = ["", "", ".mkv", ".mp4", ".avi"]
SEPS = [".", ".", ".", " ", "_"]


def join(parts, sep):
    return sep.join(p for p in parts if p)


def words(title, sep):
    return title.replace(" ", sep)


def movie(r):
    sep = r.choice(SEPS)
    parts = [words(r.choice(TITLES), sep), str(r.randint(1960, 2024)), r.choice(EXTRAS), r.choice(RES),
             r.choice(STREAMS), r.choice(SOURCES), r.choice(HDR), r.choice(AUDIO), r.choice(CODECS)]
    return join(parts, sep) + "-" + r.choice(GROUPS) + r.choice(EXTS)


def episode(r):
    sep = r.choice(SEPS)
    se = "S%02dE%02d" % (r.randint(1, 12), r.randint(1, 24))
    if r.random() < 0.2:
        se += "E%02d" % r.randint(2, 26)
    parts = [words(r.choice(SHOWS), sep), se]
    if r.random() < 0.5:
        parts.append(words(r.choice(EPISODE_TITLES), sep))
    parts += [r.choice(RES), r.choice(STREAMS), r.choice(SOURCES), r.choice(AUDIO), r.choice(CODECS)]
    return join(parts, sep) + "-" + r.choice(GROUPS) + r.choice(EXTS)


def season_pack(r):
    sep = r.choice(SEPS)
    season = r.choice(["S%02d" % r.randint(1, 9), "Season %d" % r.randint(1, 9), "S01-S03", "S01S02"])
    parts = [words(r.choice(SHOWS), sep), season.replace(" ", sep), r.choice(["", "COMPLETE"]), r.choice(RES),
             r.choice(SOURCES), r.choice(CODECS)]
    return join(parts, sep) + "-" + r.choice(GROUPS)


def anime(r):
    return "[%s] %s - %02d [%s]%s" % (r.choice(GROUPS), r.choice(SHOWS), r.randint(1, 26), r.choice(RES),
                                      r.choice(["", " [ABCD1234]"])) + r.choice(EXTS)


def daily(r):
    sep = r.choice(SEPS)
    date = "%d.%02d.%02d" % (r.randint(2000, 2024), r.randint(1, 12), r.randint(1, 28))
    return join([words(r.choice(SHOWS), sep), date, words(r.choice(EPISODE_TITLES), sep), r.choice(RES),
                 r.choice(SOURCES), r.choice(CODECS)], sep) + "-" + r.choice(GROUPS)


def disc(r):
    sep = r.choice(SEPS)
    kind = r.choice(["COMPLETE.BLURAY", "COMPLETE.UHD.BLURAY", "DVD9", "DVD5", "2xDVD9", "BD50", "BD25",
                     "PAL.DVDR", "NTSC.DVDR", "Disc.1", "D02"])
    return join([words(r.choice(TITLES), sep), str(r.randint(1970, 2024)), r.choice(RES), kind.replace(".", sep),
                 r.choice(["AVC", "HEVC", "MPEG-2"]), r.choice(AUDIO)], sep) + "-" + r.choice(GROUPS)


def music(r):
    style = r.randint(0, 3)
    artist, album, year = r.choice(ARTISTS), r.choice(ALBUMS), r.randint(1970, 2024)
    if style == 0:
        return "%s - %s (%d) [%s]" % (artist, album, year, r.choice(["FLAC", "MP3 320", "24BIT-96khz FLAC"]))
    if style == 1:
        name = "%s-%s-%s-%s-%d-%s" % (artist, album, r.choice(["WEB", "CD", "2CD", "Vinyl", "CDM"]),
                                      r.choice(["FLAC", "MP3", "320Kbps"]), year, r.choice(GROUPS))
        return name.replace(" ", "_")
    if style == 2:
        return "%s_-_%s-(%s)-%s-%d-%s" % (artist.replace(" ", "_"), album.replace(" ", "_"), r.choice(["REMiX", "PROMO"]),
                                          r.choice(["WEB", "CD"]), year, r.choice(GROUPS))
    return "%s - %s %d %s" % (artist, album, year, r.choice(["WEB", "CDRip", "LP"]))


def book(r):
    return "%s - %s (%d) %s" % (r.choice(ARTISTS), r.choice(BOOKS), r.randint(1990, 2024),
                                r.choice(["EPUB", "PDF", "MOBI", "eBook", "AUDiOBOOK"]))


def game(r):
    sep = r.choice([".", "_"])
    return join([words(r.choice(GAMES), sep), r.choice(["", "v1.2.3", "Update.v2.1"]), r.choice(["", "MULTi5"]),
                 r.choice(["PS4", "NSW", "XBOX360", "WiiU", ""])], sep) + "-" + r.choice(["CODEX", "PLAZA", "GRP"])


def odd(r):
    return r.choice(["", "   ", "...", "-", "()[]{}", "____", "a", "x" * 400, "S01E01",
                     "1080p", "[[k:v]] {{pw}} [REQ]", "Title.(Comedy).2019.(KXQ-4821)",
                     "Movie.Name.2019.1080p.BluRay.x264-GRP.[abcd]", "Ke$ha.2010.720p", "  ⭐ Star Title ⭐  "])


KINDS = [(movie, 30), (episode, 25), (season_pack, 8), (anime, 6), (daily, 5), (disc, 6), (music, 10),
         (book, 3), (game, 4), (odd, 3)]


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
    r = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    funcs = [f for f, w in KINDS for _ in range(w)]
    out = sys.stdout
    for _ in range(count):
        out.write(r.choice(funcs)(r).replace("\n", " ") + "\n")


if __name__ == "__main__":
    main()
