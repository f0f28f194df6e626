#!/usr/bin/env python3
# Prints the object and property tree of Ogawa archives (what the Alembic tests expect is
# read from here): python3 dump_ogawa.py FILE...
import struct, sys
POD = ['bool','u8','i8','u16','i16','u32','i32','u64','i64','f16','f32','f64','str','wstr']
PODF = {0:'?',1:'B',2:'b',3:'H',4:'h',5:'I',6:'i',7:'Q',8:'q',9:'e',10:'f',11:'d'}
class F:
    def __init__(s, p):
        s.b = open(p,'rb').read()
        assert s.b[:5]==b'Ogawa', 'magic'
        s.root = struct.unpack_from('<Q', s.b, 8)[0]
    def group(s, r):
        if r == 0: return []
        n = struct.unpack_from('<Q', s.b, r)[0]
        return list(struct.unpack_from('<%dQ'%n, s.b, r+8))
    def data(s, r):
        o = r & ~(1<<63)
        if o == 0: return b''
        n = struct.unpack_from('<Q', s.b, o)[0]
        return s.b[o+8:o+8+n]
D = 1<<63
def rd(b, at, hint):
    f = {0:'<B',1:'<H',2:'<I'}[hint]; return struct.unpack_from(f,b,at)[0], at+struct.calcsize(f)
def props(f, ref, ind, meta, out):
    ch = f.group(ref)
    if not ch: return
    hb = f.data(ch[-1]); at=0; i=0
    while at < len(hb):
        info = struct.unpack_from('<I', hb, at)[0]; at+=4
        hint=(info>>2)&3; kind=info&3; mi=(info>>20)&0xff
        ns=fi=la=ts=None
        if kind:
            pod=(info>>4)&0xf; ext=(info>>12)&0xff
            ns,at=rd(hb,at,hint)
            if info&0x200:
                fi,at=rd(hb,at,hint); la,at=rd(hb,at,hint)
            if info&0x100: ts,at=rd(hb,at,hint)
        nl,at=rd(hb,at,hint); name=hb[at:at+nl].decode(); at+=nl
        if mi==0xff:
            ml,at=rd(hb,at,hint); md=hb[at:at+ml].decode(); at+=ml
        else: md=meta[mi]
        pr = ch[i]; i+=1
        if kind==0:
            out.append('%s%s {compound} [%s]'%(ind,name,md))
            props(f, pr, ind+'  ', meta, out)
        else:
            samples=f.group(pr)
            s='%s%s kind=%d %s[%d] ns=%s fl=%s,%s ts=%s info=%x [%s] nstored=%d'%(ind,name,kind,POD[pod] if pod<14 else pod,ext,ns,fi,la,ts,info,md,len(samples))
            if samples:
                d=f.data(samples[0])[16:]
                if pod in PODF and len(d)<=400:
                    n=len(d)//struct.calcsize(PODF[pod])
                    vals=struct.unpack('<%d%s'%(n,PODF[pod]), d[:n*struct.calcsize(PODF[pod])])
                    s+=' v0=%s'%(list(vals)[:48],)
                elif pod in PODF: s+=' bytes0=%d'%len(d)
                else: s+=' v0=%r'%d[:80]
                if kind>=2 and len(samples)>1: s+=' dims0=%r'%(f.data(samples[1]),)
            out.append(s)
def obj(f, ref, ind, meta, out):
    ch=f.group(ref)
    if not ch: return
    out.append(ind+'  .props:'); props(f, ch[0], ind+'    ', meta, out)
    hb=f.data(ch[-1])[:-32]; at=0; k=1
    while at<len(hb):
        nl=struct.unpack_from('<I',hb,at)[0]; at+=4; name=hb[at:at+nl].decode(); at+=nl
        mi=hb[at]; at+=1
        if mi==0xff:
            ml=struct.unpack_from('<I',hb,at)[0]; at+=4; md=hb[at:at+ml].decode(); at+=ml
        else: md=meta[mi]
        out.append('%sOBJ %s [%s]'%(ind,name,md))
        obj(f, ch[k], ind+'  ', meta, out); k+=1
for p in sys.argv[1:]:
    f=F(p); r=f.group(f.root)
    print('==',p,'root',len(r), 'ver', struct.unpack('<i',f.data(r[0]))[0], struct.unpack('<i',f.data(r[1]))[0])
    print(' meta', f.data(r[3]))
    tsb=f.data(r[4]); at=0
    while at<len(tsb):
        mx,tpc,n=struct.unpack_from('<IdI',tsb,at); at+=16; t=struct.unpack_from('<%dd'%n,tsb,at); at+=8*n
        print(' ts max=%d tpc=%g times=%s'%(mx,tpc,t))
    meta=['']; mb=f.data(r[5]) if len(r)>5 else b''; at=0
    while at<len(mb):
        n=mb[at]; meta.append(mb[at+1:at+1+n].decode()); at+=1+n
    out=[]; obj(f, r[2], ' ', meta, out); print('\n'.join(out))
