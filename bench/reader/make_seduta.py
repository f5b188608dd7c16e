#!/usr/bin/env python3
"""Writes seduta.htm: a long page in the style of a parliamentary record.

The page has what real pages of that kind have and the reader must cope
with: centred headings, tables used for layout, &nbsp; indentation, named
and numeric entities, guillemets, abbreviations, numbers and dates, dashes,
apostrophes, and page-break blocks that the page hides with display:none.
The text is invented. Run it again to rebuild the page:
    python3 bench/reader/make_seduta.py > bench/reader/seduta.htm
"""
import random

random.seed(1948)

SPEAKERS = ["PRESIDENTE", "ROSSI", "BIANCHI", "ESPOSITO", "RUSSO", "FERRARI", "ROMANO", "COLOMBO", "RICCI",
            "MARINO", "GRECO", "BRUNO", "GALLO", "CONTI", "DE LUCA", "COSTA"]
TITLES = ["sen.", "on.", "prof.", "dott.", "avv."]
MONTHS = ["gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno", "luglio", "settembre", "ottobre",
          "novembre", "dicembre"]

SENTENCES = [
    "Il disegno di legge n. {n} (v. stampato Camera n. {m}) &egrave; stato approvato in prima lettura.",
    "Ai sensi dell'art. {a}, comma {c}, del Regolamento, la discussione si svolge in un'unica seduta.",
    "La Commissione ha espresso parere favorevole con le osservazioni riportate a pag. {p} del fascicolo.",
    "Il Governo ha stanziato {e}.{f}00.000 euro per l'anno {y}, pari al {d},{g} per cento del totale.",
    "Il relatore ricorda che la norma &laquo;non si applica in caso di guerra&raquo;. Il Senato prende atto.",
    "Come disse il {t} {s}: &laquo;La legge &egrave; uguale per tutti&raquo;, e nessuno pu&ograve; negarlo.",
    "La seduta, sospesa alle ore {h},{q}, &egrave; ripresa alle ore {h2},{q}.",
    "Con il decreto del {dd} {mm} {y} &ndash; pubblicato nella Gazzetta Ufficiale &ndash; il termine &egrave; prorogato.",
    "L'emendamento {a}.{c} &egrave; respinto con {v} voti contrari, {w} favorevoli e {x} astenuti.",
    "Si tratta, per cos&igrave; dire, di un po' di buon senso: nient'altro che questo.",
    "Il {t} {s} domanda perch&eacute; l'articolo {a} non sia stato modificato dall'altro ramo del Parlamento.",
    "La societ&agrave; Alfa S.p.A. ha versato {e}.{f}00 euro, come risulta dalla relazione (cfr. allegato {c}).",
    "Nel {y} gli iscritti erano {v}.{f}{q}, contro i {w}.{g}{q} dell'anno precedente; la crescita &egrave; evidente.",
    "Dichiaro aperta la discussione generale sull'articolo {a}; &egrave; iscritto a parlare il {t} {s}.",
    "&laquo;Non possiamo attendere oltre&raquo; &mdash; ha detto il ministro &mdash; &laquo;i cittadini aspettano&raquo;.",
    "Il testo dell'art. {a}-bis, nella formulazione della Commissione, &egrave; il seguente.",
    "L'Assemblea approva il processo verbale della seduta del {dd} {mm}.",
    "Sono in congedo i senatori {s}, {s2} e {s3}, per incarico avuto dal Senato.",
    "Ricordo che il tempo a disposizione &egrave; di {c} minuti, dopo i quali toglier&ograve; la parola.",
    "Il parere della 5&ordf; Commissione permanente &egrave; contrario, ai sensi dell'articolo 81 della Costituzione.",
    "Ha facolt&agrave; di parlare il {t} {s} per dichiarazione di voto.",
    "La proposta riguarda circa {v} comuni, da Aosta a Palermo, e interessa {e} milioni di persone.",
    "Qual &egrave; &ndash; mi chiedo &ndash; il senso di un rinvio di altri {c} mesi?",
    "L'ordine del giorno G{a}.{c} &egrave; accolto dal Governo come raccomandazione.",
    "Passiamo alla votazione finale. Il Senato approva (v. allegato A, pag. {p}).",
]


def fill(template):
    s = template
    values = {
        "n": random.randint(100, 2999), "m": random.randint(100, 4999), "a": random.randint(1, 40),
        "c": random.randint(1, 12), "p": random.randint(2, 180), "e": random.randint(1, 99),
        "f": random.randint(1, 9), "y": random.randint(1948, 2024), "d": random.randint(0, 40),
        "g": random.randint(0, 9), "h": random.randint(9, 18), "h2": random.randint(19, 22),
        "q": random.choice(["00", "15", "30", "45"]), "dd": random.randint(1, 28),
        "mm": random.choice(MONTHS), "v": random.randint(10, 190), "w": random.randint(10, 190),
        "x": random.randint(0, 20), "t": random.choice(TITLES),
        "s": random.choice(SPEAKERS[1:]).title(), "s2": random.choice(SPEAKERS[1:]).title(),
        "s3": random.choice(SPEAKERS[1:]).title(),
    }
    for key in sorted(values, key=len, reverse=True):
        s = s.replace("{" + key + "}", str(values[key]))
    return s


def paragraph():
    return " ".join(fill(random.choice(SENTENCES)) for _ in range(random.randint(2, 5)))


out = []
out.append("""<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">
<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=windows-1252">
<title>Resoconto stenografico della seduta n. 1948</title>
<style type="text/css">
.salto { display: none }
.centro { text-align: center }
td.oratore { font-weight: bold; vertical-align: top }
@media print { .salto { display: block; page-break-before: always } }
</style>
<script type="text/javascript">var pagina = 1;</script>
</head>
<body bgcolor="#ffffff">
<p class="centro"><b>SENATO DELLA REPUBBLICA</b></p>
<p class="centro">&mdash;&mdash;&mdash;&mdash;&mdash;&mdash; XIX LEGISLATURA &mdash;&mdash;&mdash;&mdash;&mdash;&mdash;</p>
<p align="center"><b>1948&ordf; SEDUTA PUBBLICA</b></p>
<p align="center">RESOCONTO STENOGRAFICO</p>
<p align="center">MARTED&Igrave; 12 MARZO 2024</p>
<p align="center"><i>Presidenza del Presidente</i></p>
<!-- fine intestazione -->
""")
page = 1
size = sum(len(s) for s in out)
while size < 100 * 1024:
    speaker = random.choice(SPEAKERS)
    block = []
    if random.random() < 0.35:
        block.append('<table width="100%%" border="0" cellpadding="2"><tr><td class="oratore" width="20%%">%s.</td>'
                     '<td>%s</td></tr></table>' % (speaker, paragraph()))
    else:
        block.append("<p><b>%s.</b> %s</p>" % (speaker, paragraph()))
    if random.random() < 0.25:
        block.append("<p>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;Art. %d.</p>" % random.randint(1, 40))
        block.append("<p>&nbsp;&nbsp;&nbsp;&nbsp;1. %s</p>" % fill(random.choice(SENTENCES)))
    if random.random() < 0.1:
        block.append("<ul><li>%s</li><li>%s</li></ul>" % (fill(random.choice(SENTENCES)),
                                                          fill(random.choice(SENTENCES))))
    text = "\n".join(block) + "\n"
    out.append(text)
    size += len(text)
    if size // 3000 >= page:
        page += 1
        out.append('<div class="salto"><hr><p align="center">Pag. %d</p><hr></div>\n' % page)
        out.append("<!-- pagina %d -->\n" % page)
out.append('<p align="center"><b>La seduta &egrave; tolta (ore 20,15).</b></p>\n</body>\n</html>\n')
print("".join(out), end="")
